# Installs the build into a staging folder (DESTDIR, prefix /usr) and checks that it holds
# exactly the files a user gets, that every icon is as large as its folder says and that the
# staged command runs.
# cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DGUI=0|1 -DSTAGE=... -DVERSION=... -DAPPSTREAM_ID=...
#   [-DPYTHON_MODULE=_ordano.cpython-...so] -P check_staging.cmake
foreach(var BUILD_DIR SOURCE_DIR GUI STAGE VERSION APPSTREAM_ID)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} not given")
  endif()
endforeach()

file(REMOVE_RECURSE "${STAGE}")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -E env "DESTDIR=${STAGE}"
          "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix /usr
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed:\n${out}")
endif()

set(expected usr/bin/ordano-check usr/share/man/man1/ordano-check.1.gz
    usr/share/doc/ordano/copyright usr/share/doc/ordano/changelog.gz)
file(GLOB icons "${SOURCE_DIR}/resources/icons/hicolor/*/apps/ordano.png")
if(GUI)
  list(APPEND expected usr/bin/ordano usr/share/applications/ordano.desktop
       usr/share/man/man1/ordano.1.gz usr/share/metainfo/${APPSTREAM_ID}.metainfo.xml)
  set(have_48 FALSE)
  foreach(icon IN LISTS icons)
    file(RELATIVE_PATH rel "${SOURCE_DIR}/resources/icons" "${icon}")
    list(APPEND expected "usr/share/icons/${rel}")
    if(rel STREQUAL "hicolor/48x48/apps/ordano.png")
      set(have_48 TRUE)
    endif()
  endforeach()
  if(NOT have_48)
    message(SEND_ERROR "no 48x48 icon under resources/icons/hicolor (tools/make_icon.py makes it)")
  endif()
endif()
if(PYTHON_MODULE)
  foreach(file __init__.py _ordano.pyi py.typed "${PYTHON_MODULE}")
    list(APPEND expected "usr/lib/python3/dist-packages/ordano/${file}")
  endforeach()
  list(APPEND expected usr/share/doc/python3-ordano/copyright
       usr/share/doc/python3-ordano/changelog.gz)
endif()
list(SORT expected)

file(GLOB_RECURSE staged LIST_DIRECTORIES false RELATIVE "${STAGE}" "${STAGE}/*")
list(SORT staged)

set(missing ${expected})
list(REMOVE_ITEM missing ${staged})
set(unexpected ${staged})
list(REMOVE_ITEM unexpected ${expected})
foreach(kind missing unexpected)
  if(${kind})
    list(JOIN ${kind} "\n  " text)
    message(SEND_ERROR "${kind} in the staging install:\n  ${text}")
  endif()
endforeach()

# A PNG's IHDR chunk holds width and height as big-endian 32-bit numbers at offset 16.
foreach(icon IN LISTS icons)
  get_filename_component(size_dir "${icon}" DIRECTORY)
  get_filename_component(size_dir "${size_dir}" DIRECTORY)
  get_filename_component(size "${size_dir}" NAME)
  file(READ "${icon}" signature HEX LIMIT 8)
  file(READ "${icon}" header HEX OFFSET 16 LIMIT 8)
  string(SUBSTRING "${header}" 0 8 width_hex)
  string(SUBSTRING "${header}" 8 8 height_hex)
  math(EXPR width "0x${width_hex}")
  math(EXPR height "0x${height_hex}")
  if(NOT signature STREQUAL "89504e470d0a1a0a" OR NOT size STREQUAL "${width}x${height}")
    message(SEND_ERROR "${icon}: a PNG of ${width}x${height} is not a ${size} icon")
  endif()
endforeach()

execute_process(COMMAND "${STAGE}/usr/bin/ordano-check" --version
                RESULT_VARIABLE rc OUTPUT_VARIABLE version ERROR_VARIABLE version)
string(FIND "${version}" "${VERSION}" at)
if(NOT rc EQUAL 0 OR at EQUAL -1)
  message(SEND_ERROR "staged ordano-check --version gave ${rc}: ${version}")
endif()

list(JOIN staged "\n  " staged_text)
message(STATUS "staged under ${STAGE}:\n  ${staged_text}")
