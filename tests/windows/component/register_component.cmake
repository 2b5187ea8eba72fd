# Makes the component test's wine prefix and registers the test component
# there for each activatable class, as an in-process class any thread may
# use: one registry file imported by one wine run, so that the prefix costs
# one start of wine whatever the number of classes.
#   -DWINE=<wine> -DCLASSES=<class names, comma-separated> -DDLL=<component DLL>
#   -DREG_FILE=<where to write the registry file>
# (WINEPREFIX comes from the environment.)
cmake_minimum_required(VERSION 3.25)
string(REPLACE "/" "\\\\" dll_path "Z:${DLL}")
set(text "REGEDIT4\n")
string(REPLACE "," ";" classes "${CLASSES}")
foreach(class IN LISTS classes)
  string(APPEND text "\n[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\WindowsRuntime\\ActivatableClassId\\${class}]\n"
         "\"DllPath\"=\"${dll_path}\"\n" "\"ActivationType\"=dword:00000000\n" "\"Threading\"=dword:00000000\n")
endforeach()
file(WRITE ${REG_FILE} "${text}")
string(REPLACE "/" "\\" reg_file_path "Z:${REG_FILE}")
execute_process(COMMAND ${WINE} reg import "${reg_file_path}" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "reg import ${REG_FILE} failed (${rc}): ${out}")
endif()
