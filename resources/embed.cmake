# Files linked into the program. One line each: folivex_embed(<lookup name> <file>).
# The seed bundle and fonts join this list as their modules land.
folivex_embed("LICENSE" ${CMAKE_SOURCE_DIR}/LICENSE)
folivex_embed("fonts/SourceSerif4_400Regular.ttf" ${CMAKE_SOURCE_DIR}/resources/fonts/SourceSerif4_400Regular.ttf)
folivex_embed("fonts/SourceSerif4_400Regular_Italic.ttf" ${CMAKE_SOURCE_DIR}/resources/fonts/SourceSerif4_400Regular_Italic.ttf)
folivex_embed("fonts/SourceSerif4_700Bold.ttf" ${CMAKE_SOURCE_DIR}/resources/fonts/SourceSerif4_700Bold.ttf)
folivex_embed("fonts/HankenGrotesk_400Regular.ttf" ${CMAKE_SOURCE_DIR}/resources/fonts/HankenGrotesk_400Regular.ttf)
folivex_embed("fonts/HankenGrotesk_600SemiBold.ttf" ${CMAKE_SOURCE_DIR}/resources/fonts/HankenGrotesk_600SemiBold.ttf)
folivex_embed("fonts/LICENSE_FONT" ${CMAKE_SOURCE_DIR}/resources/fonts/LICENSE_FONT)
