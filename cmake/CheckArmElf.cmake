# Run by CTest in the armhf build: every shared library and program the build
# made is a 32-bit little-endian ARM file of the EABI version 5, hard float,
# position independent (an ELF shared object, which is what a PIE program is
# too). Reads the ELF headers itself, so it needs no tool of the host.
#   cmake -DVI_LIB_DIR=<lib dir> -DVI_BIN_DIR=<bin dir> -P CheckArmElf.cmake

# The little-endian value of <bytes> bytes at <offset> of a hex dump.
function(vi_le_value hex offset bytes out)
  set(_v 0)
  math(EXPR _i "${bytes} - 1")
  while(_i GREATER_EQUAL 0)
    math(EXPR _at "(${offset} + ${_i}) * 2")
    string(SUBSTRING "${hex}" ${_at} 2 _byte)
    math(EXPR _v "(${_v} << 8) + 0x${_byte}")
    math(EXPR _i "${_i} - 1")
  endwhile()
  set(${out} ${_v} PARENT_SCOPE)
endfunction()

set(_checked 0)
set(_bad "")
foreach(_dir ${VI_LIB_DIR} ${VI_BIN_DIR})
  file(GLOB _files LIST_DIRECTORIES false "${_dir}/*")
  foreach(_f ${_files})
    if(IS_SYMLINK "${_f}")
      continue()
    endif()
    file(READ "${_f}" _hex LIMIT 52 HEX)
    if(NOT _hex MATCHES "^7f454c46")
      continue()  # not an ELF file: a script or data the build wrote
    endif()
    vi_le_value("${_hex}" 4 1 _class)
    vi_le_value("${_hex}" 5 1 _data)
    vi_le_value("${_hex}" 16 2 _type)
    vi_le_value("${_hex}" 18 2 _machine)
    vi_le_value("${_hex}" 36 4 _flags)
    math(EXPR _eabi "(${_flags} >> 24) & 0xff")
    math(EXPR _hard "${_flags} & 0x400")
    # 1: 32-bit, 1: little-endian, 3: shared object, 40: ARM.
    if(NOT (_class EQUAL 1 AND _data EQUAL 1 AND _type EQUAL 3 AND _machine EQUAL 40
            AND _eabi EQUAL 5 AND _hard EQUAL 1024))
      list(APPEND _bad "${_f} (class ${_class}, data ${_data}, type ${_type}, machine ${_machine}, flags ${_flags})")
    endif()
    math(EXPR _checked "${_checked} + 1")
  endforeach()
endforeach()

if(_bad)
  list(JOIN _bad "\n  " _list)
  message(FATAL_ERROR "not 32-bit ARM EABI5 hard-float position-independent files:\n  ${_list}")
endif()
if(_checked EQUAL 0)
  message(FATAL_ERROR "no ELF files found in ${VI_LIB_DIR} and ${VI_BIN_DIR}")
endif()
message(STATUS "${_checked} ELF files are 32-bit ARM EABI5, hard float, position independent")
