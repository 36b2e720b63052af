# Fails when a source of one layer includes a header from a folder above it.
#
#   cmake -DSRC=<src root> -DLAYER=<name> -DCHECK=<folders> [-DSKIP=<folders>]
#         -DALLOW=<folders> [-DDENY=<folders>] [-DEXEMPT=<files>] -P CheckLayering.cmake
#
# CHECK: the folders (relative to SRC, ';'-separated) whose files are read, with their
# subfolders, except those under SKIP. An include is wrong when its path starts with a top
# folder of SRC that is not in ALLOW, or with one of the DENY folders or files. Top folders are read
# from SRC itself, so a folder added later is refused without touching this file; an include
# that names no folder of SRC (a system or library header) is left alone. EXEMPT lists files
# (relative to SRC) that are not part of the layer although they sit in its folder.
cmake_minimum_required(VERSION 3.25)

foreach(v SRC LAYER CHECK ALLOW)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "CheckLayering.cmake needs -D${v}=...")
  endif()
endforeach()

file(GLOB tops RELATIVE "${SRC}" "${SRC}/*")
set(above "")
foreach(t IN LISTS tops)
  if(IS_DIRECTORY "${SRC}/${t}" AND NOT t IN_LIST ALLOW)
    list(APPEND above "${t}")
  endif()
endforeach()
list(APPEND above ${DENY})

set(files "")
foreach(d IN LISTS CHECK)
  file(GLOB_RECURSE f "${SRC}/${d}/*")
  list(APPEND files ${f})
endforeach()

set(bad "")
foreach(f IN LISTS files)
  if(NOT f MATCHES "\\.(h|hpp|cpp|c|inl)$")
    continue()
  endif()
  file(RELATIVE_PATH rel "${SRC}" "${f}")
  if(rel IN_LIST EXEMPT)
    continue()
  endif()
  set(skipped FALSE)
  foreach(s IN LISTS SKIP)
    if(rel MATCHES "^${s}/")
      set(skipped TRUE)
    endif()
  endforeach()
  if(skipped)
    continue()
  endif()
  file(STRINGS "${f}" lines REGEX "^[ \t]*#[ \t]*include")
  foreach(l IN LISTS lines)
    if(NOT l MATCHES "#[ \t]*include[ \t]*[\"<]([^\">]*)[\">]")
      continue()
    endif()
    set(path "${CMAKE_MATCH_1}")
    # A path climbing out of its folder is read from the source root.
    string(REGEX REPLACE "^(\\.\\./)+" "" path "${path}")
    foreach(a IN LISTS above)
      if(path MATCHES "^${a}(/|$)")
        list(APPEND bad "${rel}: ${l}")
        break()
      endif()
    endforeach()
  endforeach()
endforeach()

# One line per offending include, unwrapped, then the count.
if(bad)
  list(LENGTH bad n)
  foreach(b IN LISTS bad)
    message(STATUS "${b}")
  endforeach()
  message(FATAL_ERROR "${LAYER}: ${n} include(s) from above the ${LAYER}")
endif()
message(STATUS "${LAYER} layering ok")
