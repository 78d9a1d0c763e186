# Inlines WEB_DIR/style.css and WEB_DIR/app.js into WEB_DIR/index.html and writes OUTPUT, a C++
# source that defines tds::viewer_page_html() over the document's bytes.
# Usage: cmake -DWEB_DIR=<web> -DOUTPUT=<file.cpp> -P embed_page.cmake
file(READ ${WEB_DIR}/index.html html)
file(READ ${WEB_DIR}/style.css css)
file(READ ${WEB_DIR}/app.js js)

# Replaces the one reference `tag` in the page with `replacement`; the page must hold it once.
function(inline_into_page tag replacement)
  string(FIND "${html}" "${tag}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "index.html lacks ${tag}")
  endif()
  string(REPLACE "${tag}" "${replacement}" inlined "${html}")
  set(html "${inlined}" PARENT_SCOPE)
endfunction()

# The Content-Security-Policy source of an inlined element's text: 'sha256-' and the base64 of
# the text's SHA-256 digest, in `out`.
function(csp_hash out text)
  string(SHA256 hex "${text}")
  set(alphabet "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
  set(encoded "")
  # 32 bytes: ten groups of three bytes give four characters each, the last two bytes three and "=".
  foreach(group RANGE 0 10)
    math(EXPR at "${group} * 6")
    if(group LESS 10)
      string(SUBSTRING "${hex}" ${at} 6 chunk)
      math(EXPR value "0x${chunk}")
      set(shifts 18 12 6 0)
    else()
      string(SUBSTRING "${hex}" ${at} 4 chunk)
      math(EXPR value "0x${chunk} << 2")
      set(shifts 12 6 0)
    endif()
    foreach(shift ${shifts})
      math(EXPR index "(${value} >> ${shift}) & 63")
      string(SUBSTRING "${alphabet}" ${index} 1 char)
      string(APPEND encoded "${char}")
    endforeach()
  endforeach()
  set(${out} "'sha256-${encoded}='" PARENT_SCOPE)
endfunction()

# Inlined text must not close its own element early.
string(TOLOWER "${css}" css_lower)
string(TOLOWER "${js}" js_lower)
string(FIND "${css_lower}" "</style" css_close)
string(FIND "${js_lower}" "</script" js_close)
if(NOT css_close EQUAL -1 OR NOT js_close EQUAL -1)
  message(FATAL_ERROR "style.css or app.js holds a closing </style or </script")
endif()

inline_into_page("<link rel=\"stylesheet\" href=\"style.css\">" "<style>\n${css}</style>")
inline_into_page("<script src=\"app.js\"></script>" "<script>\n${js}</script>")
csp_hash(style_source "\n${css}")
csp_hash(script_source "\n${js}")

string(HEX "${html}" hex)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# Break the array into lines of 16 bytes (CMake's regular expressions have no {n}).
string(REPEAT "0x[0-9a-f][0-9a-f]," 16 line_pattern)
string(REGEX REPLACE "(${line_pattern})" "\\1\n    " bytes "${bytes}")

file(WRITE ${OUTPUT}.tmp "// Generated from web/ by embed_page.cmake; do not edit.
#include \"text_detection_server/viewer/viewer_page.hpp\"

namespace tds {
namespace {

constexpr unsigned char page_bytes[${size}] = {
    ${bytes}};

}  // namespace

std::string_view viewer_page_html() {
  return {reinterpret_cast<const char*>(page_bytes), sizeof(page_bytes)};
}

std::string_view viewer_script_source() {
  return \"${script_source}\";
}

std::string_view viewer_style_source() {
  return \"${style_source}\";
}

}  // namespace tds
")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
