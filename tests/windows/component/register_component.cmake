# Makes the component test's wine prefix and registers the test component for
# one activatable class there, as an in-process class any thread may use.
#   -DWINE=<wine> -DKEY=<class key under HKLM> -DDLL=<component DLL>
# (WINEPREFIX comes from the environment.)
cmake_minimum_required(VERSION 3.25)
string(REPLACE "/" "\\" WINDOWS_PATH "Z:${DLL}")
function(add_value name type data)
  execute_process(COMMAND ${WINE} reg add "${KEY}" /v ${name} /t ${type} /d "${data}" /f RESULT_VARIABLE RC
                  OUTPUT_QUIET ERROR_QUIET)
  if(NOT RC EQUAL 0)
    message(FATAL_ERROR "reg add ${KEY} /v ${name} failed (${RC})")
  endif()
endfunction()
add_value(DllPath REG_SZ "${WINDOWS_PATH}")
add_value(ActivationType REG_DWORD 0)
add_value(Threading REG_DWORD 0)
