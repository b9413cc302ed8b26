# cmake -DGENERATOR=tessera_mime_types -DIN=tessera.desktop.in -DOUT=tessera.desktop -P DesktopEntry.cmake
execute_process(COMMAND "${GENERATOR}" OUTPUT_VARIABLE TESSERA_MIME_TYPES OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR TESSERA_MIME_TYPES STREQUAL "")
  message(FATAL_ERROR "${GENERATOR} gave no MIME types (${result})")
endif()
configure_file("${IN}" "${OUT}" @ONLY)
