# Run by CPack on the staged tree of the Debian package, before it is
# packed: adds the copyright file and the changelog, and gzips those that
# Debian keeps compressed, without a time stamp so the package is the same
# from build to build.
find_program(GZIP gzip REQUIRED)
set(root ${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
set(doc ${root}/share/doc/vandu)
set(source ${CPACK_VANDU_SOURCE_DIR})

# A program that would write beside itself in /usr/bin is not packed.
if(NOT CPACK_VANDU_PACKAGED)
  message(FATAL_ERROR "The Debian package is made of a build configured with -DVANDU_PACKAGED=ON")
endif()

# The changelog's newest entry must be this version's.
file(STRINGS ${source}/packaging/changelog top LIMIT_COUNT 1)
if(NOT top MATCHES "^vandu \\(${CPACK_VANDU_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog begins with \"${top}\", not an entry for ${CPACK_VANDU_VERSION}")
endif()

# The machine-readable copyright file, its license text LICENSE's own
# (Debian names the MIT license "Expat").
file(STRINGS ${source}/LICENSE license)
set(copyright "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
              "Upstream-Name: vandu\n\n"
              "Files: *\n"
              "Copyright: 2026 the vandu developers\n"
              "License: Expat\n")
set(state before)  # the text begins at the first line after "Copyright"
foreach(line IN LISTS license)
  if(state STREQUAL "before")
    if(line MATCHES "^Copyright")
      set(state gap)
    endif()
  elseif(line STREQUAL "")
    if(state STREQUAL "text")
      list(APPEND copyright " .\n")  # a paragraph break
    endif()
  else()
    set(state text)
    list(APPEND copyright " ${line}\n")
  endif()
endforeach()
string(CONCAT copyright ${copyright})
file(WRITE ${doc}/copyright "${copyright}")

configure_file(${source}/packaging/changelog ${doc}/changelog COPYONLY)
foreach(file ${doc}/changelog ${root}/share/man/man1/vandu.1)
  execute_process(COMMAND ${GZIP} -9nf ${file} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${file} failed")
  endif()
endforeach()
