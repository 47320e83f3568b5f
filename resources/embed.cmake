# Files linked into the program. One line each: folivex_embed(<lookup name> <file>).
# The seed bundle and fonts join this list as their modules land.
folivex_embed("LICENSE" ${CMAKE_SOURCE_DIR}/LICENSE)
folivex_embed("fonts/SourceSerif4_400Regular.ttf" ${CMAKE_SOURCE_DIR}/resources/fonts/SourceSerif4_400Regular.ttf)
folivex_embed("fonts/SourceSerif4_400Regular_Italic.ttf" ${CMAKE_SOURCE_DIR}/resources/fonts/SourceSerif4_400Regular_Italic.ttf)
folivex_embed("fonts/SourceSerif4_700Bold.ttf" ${CMAKE_SOURCE_DIR}/resources/fonts/SourceSerif4_700Bold.ttf)
folivex_embed("fonts/HankenGrotesk_400Regular.ttf" ${CMAKE_SOURCE_DIR}/resources/fonts/HankenGrotesk_400Regular.ttf)
folivex_embed("fonts/HankenGrotesk_600SemiBold.ttf" ${CMAKE_SOURCE_DIR}/resources/fonts/HankenGrotesk_600SemiBold.ttf)
folivex_embed("fonts/LICENSE_FONT" ${CMAKE_SOURCE_DIR}/resources/fonts/LICENSE_FONT)

# The seed bundle: books rewritten at every start and dictionaries written
# once, packed from resources/seed/ by tools/pack-seed.py (at configure time,
# again whenever a seed file or the packer changes).
file(GLOB_RECURSE FOLIVEX_SEED_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/seed/*)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${FOLIVEX_SEED_FILES} ${CMAKE_SOURCE_DIR}/tools/pack-seed.py)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
execute_process(
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/pack-seed.py ${CMAKE_SOURCE_DIR}/resources/seed ${CMAKE_BINARY_DIR}/seed.bundle
  RESULT_VARIABLE _seed_result)
if(NOT _seed_result EQUAL 0)
  message(FATAL_ERROR "packing the seed bundle failed")
endif()
folivex_embed("seed.bundle" ${CMAKE_BINARY_DIR}/seed.bundle)
folivex_embed("icon.bmp" ${CMAKE_SOURCE_DIR}/resources/images/folivex-64.bmp)
folivex_embed("hyph/hyph-en-us.pat.txt" ${CMAKE_SOURCE_DIR}/resources/hyph/hyph-en-us.pat.txt)
folivex_embed("hyph/hyph-fi.pat.txt" ${CMAKE_SOURCE_DIR}/resources/hyph/hyph-fi.pat.txt)
folivex_embed("images/wordmark-status.gray" ${CMAKE_SOURCE_DIR}/resources/images/wordmark-status.gray)
folivex_embed("images/wordmark-splash.gray" ${CMAKE_SOURCE_DIR}/resources/images/wordmark-splash.gray)
