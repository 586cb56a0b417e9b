# Writes the web player's page and npm package (web/CMakeLists.txt says what goes where), from
# the sources in SOURCE, the emscripten runtime RUNTIME and its WASM, the C header HEADER (whose
# result codes JavaScript takes), the package VERSION and the demo SONG. Run as cmake -P, with
# NPM and RSVG_CONVERT the programs. Everything is written beside DIST and then takes its place,
# so a failed run leaves the last page as it was.
set(out ${DIST}.new)
file(REMOVE_RECURSE ${out})
file(MAKE_DIRECTORY ${out}/icons ${out}/music ${out}/npm)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "${command} failed (${result}):\n${output}")
  endif()
endfunction()

# The page.
set(modules plinkbox.js worklet.js render-worker.js page.js pictures.js playlist-store.js)
foreach(name IN LISTS modules ITEMS index.html manifest.webmanifest)
  file(COPY_FILE ${SOURCE}/${name} ${out}/${name})
endforeach()
file(COPY_FILE ${RUNTIME} ${out}/plinkbox-runtime.js)
file(COPY_FILE ${WASM} ${out}/plinkbox.wasm)
get_filename_component(song_name ${SONG} NAME)
file(COPY_FILE ${SONG} ${out}/music/${song_name})
file(COPY_FILE ${SOURCE}/icon.svg ${out}/icons/icon.svg)
foreach(size 192 512)
  run(${RSVG_CONVERT} -w ${size} -h ${size} -o ${out}/icons/icon-${size}.png ${SOURCE}/icon.svg)
endforeach()

# The result codes of plinkbox_player.h (PLINKBOX_OK, PLINKBOX_ERROR_NAME value /* words */) as
# PlinkboxErrorCode.NAME, for the module and for its TypeScript declarations.
file(STRINGS ${HEADER} defines REGEX "^#define PLINKBOX_(OK|ERROR_[A-Z_]+) +[0-9]+")
set(codes_js "")
set(codes_ts "")
foreach(line IN LISTS defines)
  if(NOT line MATCHES "^#define PLINKBOX_(ERROR_)?([A-Z_]+) +([0-9]+) *(/\\* *(.*[^ ]) *\\*/)?$")
    message(FATAL_ERROR "${HEADER}: cannot read '${line}'")
  endif()
  set(words "${CMAKE_MATCH_5}")
  if(words STREQUAL "")
    set(words "success")
  endif()
  string(APPEND codes_js "  /** ${words} */\n  ${CMAKE_MATCH_2}: ${CMAKE_MATCH_3},\n")
  string(APPEND codes_ts "  /** ${words} */\n  readonly ${CMAKE_MATCH_2}: ${CMAKE_MATCH_3};\n")
endforeach()
if(NOT codes_js MATCHES "NO_MEMORY")
  message(FATAL_ERROR "${HEADER}: no result codes found")
endif()
file(WRITE ${out}/plinkbox-errors.js
  "// The Plinkbox library's result codes, as include/plinkbox/plinkbox_player.h defines them\n"
  "// (PLINKBOX_OK, PLINKBOX_ERROR_...); written by the build from that header.\n"
  "export const PlinkboxErrorCode = Object.freeze({\n${codes_js}});\n")

# The service worker keeps every file of the page, under a cache named after their contents.
file(GLOB_RECURSE page_files RELATIVE ${out} ${out}/*)
list(FILTER page_files EXCLUDE REGEX "^npm/")
list(SORT page_files)
set(digests "")
set(file_list "")
foreach(name IN LISTS page_files)
  file(SHA256 ${out}/${name} digest)
  string(APPEND digests "${name} ${digest}\n")
  list(APPEND file_list "'${name}'")
endforeach()
file(READ ${SOURCE}/sw.js worker)
string(APPEND digests "${worker}")
string(SHA256 digest "${digests}")
string(SUBSTRING ${digest} 0 16 digest)
list(JOIN file_list ", " file_list)
string(REPLACE "@PLINKBOX_CACHE@" "plinkbox-${VERSION}-${digest}" worker "${worker}")
string(REPLACE "@PLINKBOX_FILES@" "${file_list}" worker "${worker}")
file(WRITE ${out}/sw.js "${worker}")

# The npm package, and its tarball beside it.
foreach(name plinkbox.js plinkbox-runtime.js plinkbox-errors.js plinkbox.wasm worklet.js)
  file(COPY_FILE ${out}/${name} ${out}/npm/${name})
endforeach()
file(COPY_FILE ${SOURCE}/npm-readme.md ${out}/npm/README.md)
file(READ ${SOURCE}/plinkbox.d.ts declarations)
string(REPLACE "  @PLINKBOX_ERROR_CODES@\n" "${codes_ts}" declarations "${declarations}")
file(WRITE ${out}/npm/plinkbox.d.ts "${declarations}")
file(READ ${SOURCE}/package.json manifest)
string(REPLACE "@PLINKBOX_VERSION@" "${VERSION}" manifest "${manifest}")
file(WRITE ${out}/npm/package.json "${manifest}")
run(${CMAKE_COMMAND} -E env npm_config_update_notifier=false npm_config_fund=false
    ${NPM} pack --silent --pack-destination ${out}/npm ${out}/npm)
if(NOT EXISTS ${out}/npm/plinkbox-${VERSION}.tgz)
  message(FATAL_ERROR "npm pack wrote no plinkbox-${VERSION}.tgz")
endif()

file(REMOVE_RECURSE ${DIST})
file(RENAME ${out} ${DIST})
