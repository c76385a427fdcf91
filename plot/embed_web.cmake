# Writes the files of the page (WEB_DIR) into a C++ source (OUT) as byte arrays, with the
# path each is served at and its content type; run by the build whenever one changes.
#   cmake -DWEB_DIR=plot/web -DOUT=ov_plot_assets.cpp -P embed_web.cmake
include(${CMAKE_CURRENT_LIST_DIR}/web_files.cmake)
ov_web_files(files "${WEB_DIR}")

set(types
  html "text/html\; charset=utf-8" htm "text/html\; charset=utf-8"
  js "text/javascript\; charset=utf-8" mjs "text/javascript\; charset=utf-8"
  css "text/css\; charset=utf-8" json "application/json" svg "image/svg+xml"
  png "image/png" ico "image/x-icon" txt "text/plain\; charset=utf-8"
  webmanifest "application/manifest+json" woff2 "font/woff2")

set(arrays "")
set(table "")
set(k 0)
foreach(file IN LISTS files)
  file(RELATIVE_PATH name "${WEB_DIR}" "${file}")
  get_filename_component(ext "${file}" LAST_EXT)
  string(SUBSTRING "${ext}" 1 -1 ext)
  string(TOLOWER "${ext}" ext)
  set(type "application/octet-stream")
  list(FIND types "${ext}" at)
  if(at GREATER_EQUAL 0 AND NOT ext STREQUAL "")
    math(EXPR at "${at} + 1")
    list(GET types ${at} type)
  endif()
  file(READ "${file}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
  # One byte more than the file, so that an empty file is an array too.
  string(APPEND arrays "const unsigned char kFile${k}[] = {\n${bytes}0x00};\n")
  string(APPEND table "    {\"/${name}\", \"${type}\",\n     std::string_view(reinterpret_cast<const char*>(kFile${k}), ${size})},\n")
  math(EXPR k "${k} + 1")
endforeach()

set(text "// Made by plot/embed_web.cmake from the files in plot/web/; do not edit.\n")
string(APPEND text "#include \"plot/ov_plot_assets.h\"\n\nnamespace ovplot {\nnamespace {\n\n")
string(APPEND text "${arrays}")
if(k EQUAL 0)
  string(APPEND text "const WebAsset kAssets[1] = {};\n")
  set(count 0)
else()
  string(APPEND text "const WebAsset kAssets[] = {\n${table}};\n")
  set(count ${k})
endif()
string(APPEND text "\n} // namespace\n\nstd::span<const WebAsset> WebAssets() {\n    return {kAssets, ${count}};\n}\n\n} // namespace ovplot\n")
file(WRITE "${OUT}" "${text}")
