# Writes the code of a factory-content generator program to CODE: the program without its debug
# information and build id, which change at every relink even when the code the generator runs
# does not. CODE is rewritten only when that code differs, so a relink after a change elsewhere
# in the library leaves CODE, and the content made by the generator, as they are.
#   cmake -DPROGRAM=<program> -DCODE=<file> -DOBJCOPY=<objcopy> -P FactoryGeneratorCode.cmake
# Ninja makes an output's folder itself; other generators do not.
get_filename_component(folder "${CODE}" DIRECTORY)
file(MAKE_DIRECTORY "${folder}")
execute_process(
    COMMAND "${OBJCOPY}" --strip-debug --remove-section=.note.gnu.build-id "${PROGRAM}" "${CODE}.new"
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "Could not read the code of ${PROGRAM}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E copy_if_different "${CODE}.new" "${CODE}")
file(REMOVE "${CODE}.new")
