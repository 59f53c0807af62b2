# Files embedded into the program at build time, from the installed Debian packages: the Inter
# text faces (fonts-inter), the Material Icons font (fonts-material-design-icons-iconfont) and the
# monospaced face of the code editors (fonts-dejavu-core).
# juceaide turns each file into a C array in the generated table FontData (header "FontData.h");
# the table is its own small library, compiled once and linked into orvel_lib.

set(ORVEL_INTER_DIR "/usr/share/fonts/opentype/inter")
set(ORVEL_ICON_FONT_DIR "/usr/share/fonts/truetype/material-design-icons-iconfont")
set(ORVEL_MONO_FONT_DIR "/usr/share/fonts/truetype/dejavu")

set(ORVEL_EMBEDDED_FILES
    "${ORVEL_INTER_DIR}/Inter-Light.otf"
    "${ORVEL_INTER_DIR}/Inter-Regular.otf"
    "${ORVEL_INTER_DIR}/Inter-Medium.otf"
    "${ORVEL_INTER_DIR}/Inter-SemiBold.otf"
    "${ORVEL_INTER_DIR}/Inter-Bold.otf"
    "${ORVEL_ICON_FONT_DIR}/MaterialIcons-Regular.ttf"
    "${ORVEL_MONO_FONT_DIR}/DejaVuSansMono.ttf")

foreach(embedded IN LISTS ORVEL_EMBEDDED_FILES)
    if(NOT EXISTS "${embedded}")
        message(FATAL_ERROR "${embedded} is missing: install the font packages (scripts/deps.sh)")
    endif()
endforeach()

juce_add_binary_data(orvel_binary_data
    NAMESPACE FontData
    HEADER_NAME FontData.h
    SOURCES ${ORVEL_EMBEDDED_FILES})

# The generated sources are large arrays of numbers: no warnings, no debug information needed.
target_compile_options(orvel_binary_data PRIVATE -w -g0)
set_target_properties(orvel_binary_data PROPERTIES POSITION_INDEPENDENT_CODE ON)
