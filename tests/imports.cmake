# Fails unless the executable EXE imports KERNEL32.dll and msvcrt.dll
# alone, as read by OBJDUMP: the program must run on a bare Windows.
execute_process(COMMAND ${OBJDUMP} -p ${EXE} OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${OBJDUMP} -p ${EXE} failed")
endif()
string(REGEX MATCHALL "DLL Name: [^\r\n]+" names "${dump}")
list(SORT names)
if(NOT names STREQUAL "DLL Name: KERNEL32.dll;DLL Name: msvcrt.dll")
  message(FATAL_ERROR "imports: ${names}")
endif()
