# Factory content: the folder "OrvelResources" that the program finds beside its executable
# (<build>/OrvelResources) and, once installed, in <prefix>/share/orvel/OrvelResources.
#
# Every item is made from this repository: files kept under resources/OrvelResources/<kind>/
# are copied, and generators (programs or scripts of this repository that render waves,
# synthesize drum samples or write MIDI clips) write their items into the kind's folder.
# The layout step runs first and makes the six kind folders.

set(ORVEL_FACTORY_CONTENT_SOURCE_DIR "${CMAKE_CURRENT_SOURCE_DIR}/resources/OrvelResources")
set(ORVEL_FACTORY_CONTENT_DIR "${CMAKE_BINARY_DIR}/OrvelResources")
set(ORVEL_FACTORY_CONTENT_KINDS waves pettor_drums demo_projects pattern_midi drum_midi doc_images)

file(GLOB_RECURSE ORVEL_FACTORY_CONTENT_SOURCES CONFIGURE_DEPENDS "${ORVEL_FACTORY_CONTENT_SOURCE_DIR}/*")

add_custom_command(
    OUTPUT "${CMAKE_BINARY_DIR}/factory_content_layout.stamp"
    COMMAND "${CMAKE_COMMAND}"
            "-DSOURCE_DIR=${ORVEL_FACTORY_CONTENT_SOURCE_DIR}"
            "-DCONTENT_DIR=${ORVEL_FACTORY_CONTENT_DIR}"
            "-DKINDS=${ORVEL_FACTORY_CONTENT_KINDS}"
            -P "${CMAKE_CURRENT_SOURCE_DIR}/cmake/LayOutFactoryContent.cmake"
    COMMAND "${CMAKE_COMMAND}" -E touch "${CMAKE_BINARY_DIR}/factory_content_layout.stamp"
    DEPENDS ${ORVEL_FACTORY_CONTENT_SOURCES} "${CMAKE_CURRENT_SOURCE_DIR}/cmake/LayOutFactoryContent.cmake"
    COMMENT "Laying out the factory content folder"
    VERBATIM)
add_custom_target(orvel_factory_layout DEPENDS "${CMAKE_BINARY_DIR}/factory_content_layout.stamp")

# Built with the program; generators add themselves to it.
add_custom_target(orvel_factory_content ALL)
add_dependencies(orvel_factory_content orvel_factory_layout)

# The code of a generator program, as a file that changes only when the code the program runs
# changes (see FactoryGeneratorCode.cmake). A generator's content depends on this file rather
# than on the program: a change elsewhere in the library relinks the program but makes its
# content again only if the program itself came out different.
find_program(ORVEL_OBJCOPY NAMES objcopy "${CMAKE_OBJCOPY}" REQUIRED)
function(orvel_factory_program_code program outVar)
    set(code "${CMAKE_BINARY_DIR}/factory_code/${program}.code")
    get_property(done GLOBAL PROPERTY ORVEL_FACTORY_CODE_${program})
    if(NOT done)
        set_property(GLOBAL PROPERTY ORVEL_FACTORY_CODE_${program} TRUE)
        add_custom_command(
            OUTPUT "${code}"
            COMMAND "${CMAKE_COMMAND}" "-DPROGRAM=$<TARGET_FILE:${program}>" "-DCODE=${code}"
                    "-DOBJCOPY=${ORVEL_OBJCOPY}" -P "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/FactoryGeneratorCode.cmake"
            DEPENDS ${program} "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/FactoryGeneratorCode.cmake"
            COMMENT "Comparing the code of ${program}"
            VERBATIM)
        # One target owns the comparison: with generators such as Unix Makefiles, every target
        # that lists the code file would otherwise run its own copy of the step, at the same time.
        add_custom_target(orvel_factory_code_${program} DEPENDS "${code}")
    endif()
    set(${outVar} "${code}" PARENT_SCOPE)
endfunction()

# orvel_add_factory_generator(<name> KIND <kind folder> [OUTPUTS <file names...>] PROGRAM <target>
#                             [ARGS <arguments...>] [DEPENDS <files...>])
# Runs the program with the arguments and the kind's folder appended as its last argument; it
# writes the named files there. The content is made again when the program's code changes (not
# at every relink) or a listed file changes. A generator whose items are listed by the program
# itself rather than here gives no OUTPUTS: a stamp file in the build folder then stands for
# its items.
function(orvel_add_factory_generator name)
    cmake_parse_arguments(ARG "" "KIND;PROGRAM" "OUTPUTS;ARGS;DEPENDS" ${ARGN})
    if(NOT ARG_KIND IN_LIST ORVEL_FACTORY_CONTENT_KINDS)
        message(FATAL_ERROR "orvel_add_factory_generator(${name}): unknown kind '${ARG_KIND}'")
    endif()
    if(NOT TARGET "${ARG_PROGRAM}")
        message(FATAL_ERROR "orvel_add_factory_generator(${name}): PROGRAM must name a program target")
    endif()
    orvel_factory_program_code(${ARG_PROGRAM} code)
    set(folder "${ORVEL_FACTORY_CONTENT_DIR}/${ARG_KIND}")
    list(TRANSFORM ARG_OUTPUTS PREPEND "${folder}/" OUTPUT_VARIABLE outputs)
    set(stamp_command "")
    if(NOT outputs)
        set(outputs "${CMAKE_BINARY_DIR}/factory_${name}.stamp")
        set(stamp_command COMMAND "${CMAKE_COMMAND}" -E touch "${outputs}")
    endif()
    # The program is named through its file, so that it is built first without its every relink
    # counting as a change; its code file is the change that counts.
    add_custom_command(
        OUTPUT ${outputs}
        COMMAND "$<TARGET_FILE:${ARG_PROGRAM}>" ${ARG_ARGS} "${folder}"
        ${stamp_command}
        DEPENDS "${code}" ${ARG_DEPENDS} "${CMAKE_BINARY_DIR}/factory_content_layout.stamp"
        COMMENT "Making factory content: ${name}"
        VERBATIM)
    add_custom_target(orvel_factory_${name} DEPENDS ${outputs})
    add_dependencies(orvel_factory_${name} ${ARG_PROGRAM} orvel_factory_code_${ARG_PROGRAM})
    add_dependencies(orvel_factory_content orvel_factory_${name})
endfunction()

add_dependencies(Orvel orvel_factory_content)

include(GNUInstallDirs)
install(TARGETS Orvel RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(DIRECTORY "${ORVEL_FACTORY_CONTENT_DIR}" DESTINATION "${CMAKE_INSTALL_DATADIR}/orvel")

# The checkout's own folder is the program's last place to look, for runs from a development tree.
set_source_files_properties("${CMAKE_CURRENT_SOURCE_DIR}/src/base/FactoryResources.cpp"
    PROPERTIES COMPILE_DEFINITIONS "ORVEL_DEVELOPMENT_RESOURCES_DIR=\"${ORVEL_FACTORY_CONTENT_SOURCE_DIR}\"")

# The built-in manual's pictures, drawn with the program's look-and-feel colours and fonts.
add_executable(orvel_doc_images "${CMAKE_CURRENT_SOURCE_DIR}/resources/generators/DocImagesGenerator.cpp")
target_link_libraries(orvel_doc_images PRIVATE orvel_lib)
target_compile_options(orvel_doc_images PRIVATE ${ORVEL_WARNING_FLAGS})
orvel_add_factory_generator(doc_images KIND doc_images
    OUTPUTS doc_canvas.png doc_signal_flow.png
    PROGRAM orvel_doc_images)

# The factory waves, played by the built-in wavetable synthesizer with its presets.
add_executable(orvel_factory_waves "${CMAKE_CURRENT_SOURCE_DIR}/resources/generators/FactoryWavesGenerator.cpp")
target_link_libraries(orvel_factory_waves PRIVATE orvel_lib)
target_compile_options(orvel_factory_waves PRIVATE ${ORVEL_WARNING_FLAGS})
orvel_add_factory_generator(wave_loops KIND waves
    OUTPUTS 01.wav 02.wav 03.wav 04.wav 05.wav 06.wav 07.wav 08.wav 09.wav
    PROGRAM orvel_factory_waves)

# The drum sampler's default kit, one hit each of the built-in drum synthesizer's "Default Kit".
add_executable(orvel_factory_drums "${CMAKE_CURRENT_SOURCE_DIR}/resources/generators/FactoryDrumsGenerator.cpp")
target_link_libraries(orvel_factory_drums PRIVATE orvel_lib)
target_compile_options(orvel_factory_drums PRIVATE ${ORVEL_WARNING_FLAGS})
orvel_add_factory_generator(drum_samples KIND pettor_drums
    OUTPUTS Kick.wav Snare.wav Closed_HH.wav Open_HH.wav Clap.wav Low_Tom.wav Crash.wav Ride.wav
    PROGRAM orvel_factory_drums)

# The factory MIDI clips: pattern clips and drum grooves, composed note by note in the generator.
add_executable(orvel_factory_midi_clips "${CMAKE_CURRENT_SOURCE_DIR}/resources/generators/FactoryMidiClipsGenerator.cpp")
target_link_libraries(orvel_factory_midi_clips PRIVATE orvel_juce)
target_compile_options(orvel_factory_midi_clips PRIVATE ${ORVEL_WARNING_FLAGS})
orvel_add_factory_generator(pattern_clips KIND pattern_midi
    PROGRAM orvel_factory_midi_clips ARGS pattern)
orvel_add_factory_generator(drum_grooves KIND drum_midi
    PROGRAM orvel_factory_midi_clips ARGS drum)

# The demo projects: small patches built with the project API and written by the project's save.
add_executable(orvel_factory_demo_projects "${CMAKE_CURRENT_SOURCE_DIR}/resources/generators/FactoryDemoProjectsGenerator.cpp")
target_link_libraries(orvel_factory_demo_projects PRIVATE orvel_lib)
target_compile_options(orvel_factory_demo_projects PRIVATE ${ORVEL_WARNING_FLAGS})
orvel_add_factory_generator(demos KIND demo_projects
    OUTPUTS AmbientDrift.ovi BasicBeat.ovi GenerativeKeys.ovi NightPulse.ovi
    PROGRAM orvel_factory_demo_projects)
