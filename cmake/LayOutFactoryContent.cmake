# Makes the factory content folder: one folder per kind, then the regular files kept in the
# repository under SOURCE_DIR/<kind>/ (nothing else is copied).
foreach(kind IN LISTS KINDS)
    file(MAKE_DIRECTORY "${CONTENT_DIR}/${kind}")
    if(IS_DIRECTORY "${SOURCE_DIR}/${kind}")
        file(GLOB items LIST_DIRECTORIES false "${SOURCE_DIR}/${kind}/*")
        foreach(item IN LISTS items)
            if(NOT IS_SYMLINK "${item}")
                file(COPY "${item}" DESTINATION "${CONTENT_DIR}/${kind}")
            endif()
        endforeach()
    endif()
endforeach()
