// SPDX-License-Identifier: Apache-2.0
// Variables, variable lists and the substitution of "$(" name ")"
// references in a String.
#include <zel/string.h>

#include "core/dump.h"

#include <cstring>
#include <iterator>
#include <new>
#include <ostream>
#include <string>
#include <utility>

namespace Zel {

namespace {

// The text of a String as a dump shows it: "(null)" for a null one.
const char* textOrNull(const String& s)
{
    const char* text = s;
    return text != nullptr ? text : "(null)";
}

template <typename Sink>
void writeVariable(Sink& out, const String& name, const String& value)
{
    detail::writeDumpHeader(out, "@ class Zel::Variable *");
    out << "N=" << textOrNull(name) << " V=" << textOrNull(value);
    detail::endDumpLine(out);
}

// The text of a String, the empty text for a null one.
std::string textOf(const String& s)
{
    const char* text = s;
    return text != nullptr ? text : "";
}

// The length of the reference that starts at `reference` ("$(" name ")"),
// which runs to the end of the text when no ")" follows.
std::size_t referenceLength(const char* reference)
{
    const char* close = std::strchr(reference + 2, ')');
    return close != nullptr ? std::size_t(close + 1 - reference) : std::strlen(reference);
}

// The text the first pass of `translateVars` works on: the first reference
// as the stored text holds it, and around it what `mid` reads, which is
// nothing for a null String even when its storage holds text.
std::string firstPassText(const String& s, ULong position)
{
    const char* reference = s.find("$(");
    const std::size_t length = referenceLength(reference);
    std::string text = textOf(s.mid(0, position));
    text.append(reference, length);
    text += textOf(s.mid(ULong(position + length)));
    return text;
}

// A text under substitution, split at the search point. `done` is the text
// before that point and holds no "$(" (only its last "$" may still pair
// with a "(" after it); `pending` is the rest, stored reversed, so that
// putting a value in front of it costs the length of the value, not of the
// whole text. Every pass thus gives the text that searching again from the
// start would give, without reading the part already searched again.
class Expansion {
public:
    explicit Expansion(const std::string& text) : pending(text.rbegin(), text.rend()) {}

    // Moves the search point to the next reference and returns true, or to
    // the end of the text and returns false.
    bool nextReference()
    {
        while (!pending.empty()) {
            if (pending.back() == '(' && !done.empty() && done.back() == '$') return true;
            done += pending.back();
            pending.pop_back();
        }
        return false;
    }

    // The name of the reference at the search point.
    String name() const
    {
        const auto end = pending.rend() - std::string::difference_type(nameEnd());
        return String(std::string(pending.rbegin() + 1, end).c_str());
    }

    // Replaces the reference at the search point by `value` (a null pointer
    // for a null value, which adds nothing).
    void substitute(const char* value)
    {
        const std::size_t end = nameEnd();
        pending.resize(end == 0 ? 0 : end - 1);  // drops "(", the name and any ")"
        done.pop_back();                         // drops "$"
        if (value != nullptr) {
            const char* valueEnd = value + std::strlen(value);
            pending.append(std::make_reverse_iterator(valueEnd), std::make_reverse_iterator(value));
            substituted += std::size_t(valueEnd - value);
        }
        lastValueNull = value == nullptr;
        ++count;
    }

    ULong substitutions() const { return count; }
    // The bytes of all values put in so far.
    std::size_t substitutedLength() const { return substituted; }

    // The whole text as it stands.
    std::string text() const
    {
        std::string text = done;
        text.append(pending.rbegin(), pending.rend());
        return text;
    }

    // A pass builds its text by concatenating the part before the
    // reference, the value and the part after it; when all three are null
    // (a null value making up the whole text), so is the result.
    bool isNull() const { return done.empty() && pending.empty() && lastValueNull; }

private:
    // Where in `pending` the name at the search point ends: the index of
    // its ")" plus one, or 0 when it runs to the end of the text.
    std::size_t nameEnd() const
    {
        const std::size_t close = pending.rfind(')');
        return close != std::string::npos ? close + 1 : 0;
    }

    std::string done;
    std::string pending;
    ULong count = 0;
    std::size_t substituted = 0;
    bool lastValueNull = false;
};

}  // namespace

// --- Variable ------------------------------------------------------------------

Variable::Variable(const String& name, const String& value) : nameText(name), valueText(value) {}

Variable::Variable(const Variable& other) : ZELBase(other), nameText(other.nameText), valueText(other.valueText)
{
}

Variable& Variable::operator=(const Variable& other)
{
    // Both texts are copied before anything changes, so that a failed copy
    // leaves this variable as it was.
    String name(other.nameText);
    String value(other.valueText);
    ZELBase::operator=(other);
    nameText = std::move(name);
    valueText = std::move(value);
    return *this;
}

Variable::~Variable()
{
    // Each follower is unlinked before it is deleted, so that its own
    // destructor has no chain left to free: a long list is freed in this
    // loop instead of by one nested call per variable.
    while (Variable* follower = next) {
        next = follower->next;
        follower->next = nullptr;
        delete follower;
    }
}

void Variable::dump(Socket& out) { writeVariable(out, nameText, valueText); }

void Variable::dump(std::ostream& out) { writeVariable(out, nameText, valueText); }

// --- VariableList --------------------------------------------------------------

// Delegating to the default constructor makes the list complete before the
// copying starts, so that a failed copy runs the destructor, which frees the
// variables copied so far.
VariableList::VariableList(const VariableList& other) : VariableList()
{
    ZELBase::operator=(other);
    for (const Variable* variable = other.first; variable != nullptr; variable = variable->next) add(*variable);
}

VariableList& VariableList::operator=(const VariableList& other)
{
    if (this != &other) {
        // The copy is complete before anything here changes; it then takes
        // this list's old variables away with it.
        VariableList copy(other);
        std::swap(first, copy.first);
        std::swap(last, copy.last);
        ZELBase::operator=(other);
    }
    return *this;
}

VariableList::~VariableList() { delete first; }

void VariableList::add(const Variable& variable)
{
    auto* copy = new (std::nothrow) Variable(variable);
    if (copy == nullptr) throw StringException(2);
    (last != nullptr ? last->next : first) = copy;
    last = copy;
}

const Variable* VariableList::find(const String& name, const Variable* after) const
{
    for (const Variable* variable = after != nullptr ? after->next : first; variable != nullptr;
         variable = variable->next) {
        if (variable->nameText == name) return variable;
    }
    return nullptr;
}

Variable* VariableList::find(const String& name, const Variable* after)
{
    // The list owns its variables, so a list that may change hands them out
    // for change.
    return const_cast<Variable*>(std::as_const(*this).find(name, after));
}

void VariableList::dump(Socket& out) { detail::writeDumpHeader(out, "@ class Zel::VariableList *"); }

void VariableList::dump(std::ostream& out) { detail::writeDumpHeader(out, "@ class Zel::VariableList *"); }

// --- Substitution ----------------------------------------------------------------

void String::translateVars(const VariableList& variables)
{
    const ULong position = findIndex("$(");
    if (position == npos) return;  // nothing to substitute: the String stays exactly as it is

    try {
        Expansion expansion(firstPassText(*this, position));
        Long failure = 0;
        while (failure == 0 && expansion.nextReference()) {
            const Variable* variable = nullptr;
            if (expansion.substitutions() == maximumSubstitutions)
                failure = 18;
            else if ((variable = variables.find(expansion.name())) == nullptr)
                failure = 17;
            else if (expansion.substitutedLength() + variable->value().length() > maximumSubstitutedLength)
                failure = 18;
            else
                expansion.substitute(variable->value());
        }
        // The String takes the text of the last completed substitution, if
        // there was one, also when a failure follows.
        if (expansion.substitutions() > 0) {
            const std::string text = expansion.text();
            *this = expansion.isNull() ? nullptr : text.c_str();
        }
        if (failure != 0) throw StringException(failure);
    } catch (const std::bad_alloc&) {
        throw StringException(2);
    }
}

}  // namespace Zel
