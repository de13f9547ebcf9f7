// SPDX-License-Identifier: Apache-2.0
// The general entities a document declares in its DOCTYPE's internal
// subset, and their expansion within a budget.
#ifndef ZEL_SRC_XML_ENTITIES_H
#define ZEL_SRC_XML_ENTITIES_H

#include <zel/xml.h>

#include "xml/escaping.h"

#include <cstddef>
#include <string>
#include <unordered_map>

namespace Zel::detail {

/// The entities of one document. Only entities written in the document are
/// read: an external one (SYSTEM or PUBLIC) is known by name and never
/// opened, and a reference to it fails as an unknown one does (102).
///
/// Every expansion is charged to one budget per document,
/// `XMLNode::entityBudget` bytes, and nests at most
/// `XMLNode::maximumDepth` entities deep; past either, and for an entity
/// that refers to itself, reading fails with XMLException 210. So a
/// document of nested or repeated references ("billion laughs") fails after
/// a bounded amount of work and memory.
class EntityTable {
public:
    struct Entity {
        std::string text;       // replacement text, character references expanded
        bool external = false;  // declared with SYSTEM or PUBLIC
        bool plain = false;     // holds no "<" and no "&": taken as it is
        bool markup = false;    // holds "<": read as content where it stands
        bool inUse = false;     // being expanded or measured
        bool measured = false;  // `expandedSize` known
        std::size_t expandedSize = 0;  // of the text, references expanded; at most the budget + 1
    };

    bool empty() const { return entities.empty(); }

    /// Reads the declarations of an internal subset from `begin`, just past
    /// its "[", and returns where its closing "]" stands; null when the
    /// subset is not well-formed (the entities read before that stay). An
    /// entity declared twice keeps its first text, as XML says; parameter
    /// entities and other declarations are passed over.
    const char* readSubset(const char* begin, TextRules rules);

    /// The entity named by the text from `begin` to `end`, or null.
    Entity* find(const char* begin, const char* end);

    /// Appends the text from `begin` to `end` to `out`, decoded by `rules`,
    /// each reference replaced: the five predefined entities first, then
    /// the declared ones (their own references replaced in turn), then the
    /// library's table. With `stopAtMarkup`, stops at a reference to a
    /// declared entity whose text holds markup, itself or through the
    /// entities it refers to, which the caller reads as content, and
    /// returns where its "&" stands (`out` as it was before it); otherwise
    /// returns `end`.
    /// Throws XMLException 101, 102 or 210.
    const char* appendExpanded(std::string& out, const char* begin, const char* end, TextRules rules,
                               bool stopAtMarkup);

    /// Marks `entity` as being read as content at nesting `depth`, charging
    /// its text to the budget; throws 210 when it is already being read,
    /// too deep, or past the budget. `leave` ends it.
    void enter(Entity& entity, Long depth);
    void leave(Entity& entity) { entity.inUse = false; }

private:
    const char* appendExpanded(std::string& out, const char* begin, const char* end, TextRules rules,
                               bool stopAtMarkup, Long depth);
    // Reads the declaration "<!ENTITY" at `begin`; returns the position just
    // past its ">", or null.
    const char* readEntityDeclaration(const char* begin, TextRules rules);
    void charge(std::size_t bytes);
    // The size of the text of `entity` with every reference expanded, past
    // the budget at most by one, measured once: a reference whose expansion
    // cannot fit fails before any of it is made.
    std::size_t expandedSize(Entity& entity, Long depth);

    std::unordered_map<std::string, Entity> entities;
    std::size_t expanded = 0;
};

}  // namespace Zel::detail

#endif  // ZEL_SRC_XML_ENTITIES_H
