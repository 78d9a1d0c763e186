# Boost::headers, Boost::json and Boost::url from a Boost source tree's headers alone (TDS_BOOST_INCLUDE_DIR,
# by default Debian's /usr/include). Only boost/ is exposed, never the host's other headers.
set(TDS_BOOST_INCLUDE_DIR /usr/include CACHE PATH "Directory that holds boost/")
file(STRINGS ${TDS_BOOST_INCLUDE_DIR}/boost/version.hpp boost_version_line
     REGEX "^#define BOOST_VERSION [0-9]+")
string(REGEX REPLACE ".* ([0-9]+)$" "\\1" boost_version "${boost_version_line}")
if(NOT boost_version OR boost_version LESS 108100)
  message(FATAL_ERROR "Boost 1.81 or newer needed, found '${boost_version}' in ${TDS_BOOST_INCLUDE_DIR}")
endif()

set(boost_only_dir ${CMAKE_BINARY_DIR}/boost-include)
file(MAKE_DIRECTORY ${boost_only_dir})
file(CREATE_LINK ${TDS_BOOST_INCLUDE_DIR}/boost ${boost_only_dir}/boost SYMBOLIC)

add_library(Boost::headers INTERFACE IMPORTED)
target_include_directories(Boost::headers SYSTEM INTERFACE ${boost_only_dir})

add_library(tds_boost_json STATIC ${CMAKE_CURRENT_LIST_DIR}/boost_json.cpp)
target_link_libraries(tds_boost_json PUBLIC Boost::headers)
add_library(Boost::json ALIAS tds_boost_json)

add_library(tds_boost_url STATIC ${CMAKE_CURRENT_LIST_DIR}/boost_url.cpp)
target_link_libraries(tds_boost_url PUBLIC Boost::headers)
add_library(Boost::url ALIAS tds_boost_url)
