# Files linked into the program. One line each: folivex_embed(<lookup name> <file>).
# The seed bundle and fonts join this list as their modules land.
folivex_embed("LICENSE" ${CMAKE_SOURCE_DIR}/LICENSE)
