# The DLLs a program links normally are loaded before its first line runs, while the loader still
# searches the program's own folder first for anything that is no KnownDLL: a copy of corvane.exe in
# Downloads would load a planted dwmapi.dll that way. So its import table may name only the
# KnownDLLs of Windows 10 and 11 (which always come from System32) and comctl32, which the
# manifest's dependency takes from the side-by-side store; every other system DLL goes through the
# delay-load hook. Run as: cmake -DOBJDUMP=... -DIMAGE=... -P check_imports.cmake
cmake_minimum_required(VERSION 3.20)
if(NOT OBJDUMP OR NOT IMAGE)
  message(FATAL_ERROR "OBJDUMP and IMAGE must be given")
endif()

# HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\KnownDLLs as Windows 10 1607 to Windows 11
# ship it, in lower case; the list only grew over these releases.
set(known_dlls
  advapi32.dll clbcatq.dll combase.dll comdlg32.dll coml2.dll difxapi.dll gdi32.dll gdiplus.dll
  imagehlp.dll imm32.dll kernel32.dll msctf.dll msvcrt.dll normaliz.dll nsi.dll ole32.dll
  oleaut32.dll psapi.dll rpcrt4.dll sechost.dll setupapi.dll shcore.dll shell32.dll shlwapi.dll
  user32.dll wldap32.dll ws2_32.dll)
set(side_by_side comctl32.dll)
# KnownDLLs all the same that the window's start does without: the file dialogs (with the print
# spooler's DLLs behind them), the shell and OLE Automation. They belong in the delay-import table.
set(delayed_known comdlg32.dll oleaut32.dll shell32.dll shlwapi.dll)
# Image decoders: the icon and the window's images are resources ready to draw (GDI's own alpha
# blend), so neither table may name these.
set(never gdiplus.dll windowscodecs.dll)

execute_process(COMMAND ${OBJDUMP} -p ${IMAGE} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${IMAGE} failed (${rc})")
endif()
# Only the import table's names: the delay-import table, when objdump lists one, comes later under
# its own heading and is what the hook loads.
string(FIND "${dump}" "The Import Tables" start)
if(start EQUAL -1)
  message(FATAL_ERROR "${IMAGE} has no import table in objdump's output")
endif()
string(SUBSTRING "${dump}" ${start} -1 dump)
string(FIND "${dump}" "Delay Import" stop)
if(NOT stop EQUAL -1)
  string(SUBSTRING "${dump}" 0 ${stop} dump)
endif()
string(REGEX MATCHALL "DLL Name: [^\n]+" lines "${dump}")
if(NOT lines)
  message(FATAL_ERROR "no DLL names in the import table of ${IMAGE}")
endif()

set(found)
set(outside)
set(early)
set(missing)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^DLL Name: *" "" name "${line}")
  string(STRIP "${name}" name)
  string(TOLOWER "${name}" name)
  list(APPEND found ${name})
  if(NOT name IN_LIST known_dlls AND NOT name IN_LIST side_by_side)
    list(APPEND outside ${name})
  endif()
  if(name IN_LIST delayed_known)
    list(APPEND early ${name})
  endif()
endforeach()
# mingw's delay-import descriptors are plain data that ld does not enter in the image's directory,
# so objdump lists none; each names its DLL as a string of the image, which a DLL absent from the
# import table can only owe to the delay-load helper.
file(STRINGS ${IMAGE} names REGEX "^[A-Za-z0-9_]+\\.[dD][lL][lL]$")
set(delayed)
foreach(name IN LISTS names)
  string(TOLOWER "${name}" name)
  if(NOT name IN_LIST found)
    list(APPEND delayed ${name})
  endif()
endforeach()
message(STATUS "delay-loaded by ${IMAGE}: ${delayed}")
set(decoders)
foreach(name IN LISTS never)
  if(name IN_LIST delayed OR name IN_LIST found)
    list(APPEND decoders ${name})
  endif()
endforeach()
if(decoders)
  list(JOIN decoders ", " decoders)
  message(FATAL_ERROR "the program links an image decoder (its images are resources ready to draw, "
    "assets/corvane_images.rc): ${decoders}")
endif()
foreach(name IN LISTS delayed_known)
  if(NOT name IN_LIST delayed)
    list(APPEND missing ${name})
  endif()
endforeach()
if(early)
  list(JOIN early ", " early)
  message(FATAL_ERROR "loaded at start though the window does not need them (delay-load them "
    "through cmake/delay_import.cmake): ${early}")
endif()
if(missing)
  list(JOIN missing ", " missing)
  message(FATAL_ERROR "not in the delay-import table: ${missing}")
endif()
message(STATUS "imports of ${IMAGE}: ${found}")
if(outside)
  list(JOIN outside ", " outside)
  message(FATAL_ERROR "linked normally but no KnownDLL (delay-load it through "
    "cmake/delay_import.cmake): ${outside}")
endif()
