# SPDX-License-Identifier: Apache-2.0
# Checks the dynamic symbol table of the shared library: the exported
# classes are there, the internal ones are not.
execute_process(COMMAND nm -D --defined-only -C ${LIBRARY} OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()

foreach(expected "Zel::String::String(char const*, unsigned int)" "Zel::String::null" "Zel::ZELBase::dumpAll"
                 "Zel::Socket::Socket(Zel::Socket::Domain)" "typeinfo for Zel::StringException" "Zel::version()"
                 "Zel::XMLDoc::fromStream(char const*&)"
                 "Zel::Database::open(char const*, char const*, char const*)" "typeinfo for Zel::ResultSet"
                 "Zel::DBPoolMgr::getPooledDB()" "Zel::DB::DB(Zel::DBAutoMgr*)"
                 "Zel::Collection::addHead(Zel::Collectable*)" "Zel::Waitable::wait(unsigned int)"
                 "Zel::Date::format(Zel::String const&) const" "Zel::Profile::Profile"
                 "Zel::setLogHandler"
                 # What the inline bodies and the exceptions of the public
                 # headers call: exported on purpose (the installed-package
                 # test calls each).
                 "typeinfo for Zel::Exception" "Zel::Exception::what() const" "Zel::Exception::message() const"
                 "typeinfo for Zel::DatabaseException" "Zel::DatabaseException::sqlState() const"
                 "typeinfo for Zel::SocketException"
                 "Zel::Exception::Exception(char const*, int, char const*)"
                 "Zel::String::append(char const*, unsigned long)" "Zel::String::storableLength(unsigned long)"
                 "Zel::Time::wholeSeconds(long long)"
                 "Zel::Profile::ProfileSection::findEntry(char const*) const" "Zel::Profile::ProfileEntry::value() const")
  string(FIND "${symbols}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "not exported: ${expected}")
  endif()
endforeach()

foreach(hidden "throwException" "Zel::detail::" "ODBCEnvironment")
  string(FIND "${symbols}" "${hidden}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "exported although internal: ${hidden}")
  endif()
endforeach()
