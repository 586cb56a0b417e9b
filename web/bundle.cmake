# Writes the page's one JS module: the emscripten glue (GLUE), then each part of PARTS in order,
# then the demo song (SONG) as a hex string the page decodes. Run as cmake -P.
file(READ ${GLUE} text)
string(APPEND text "\n")
foreach(part IN LISTS PARTS)
  file(READ ${part} part_text)
  get_filename_component(part_name ${part} NAME)
  string(APPEND text "\n// ---- ${part_name} ----\n" "${part_text}")
endforeach()
file(READ ${SONG} song_hex HEX)
get_filename_component(song_name ${SONG} NAME)
string(APPEND text "\n// ---- the demo song ----\n"
  "const DEMO_SONG = { name: '${song_name}', hex: '${song_hex}' };\n"
  "startPageWhenDocument(DEMO_SONG);\n")
file(WRITE ${OUT}.tmp "${text}")
file(RENAME ${OUT}.tmp ${OUT})
