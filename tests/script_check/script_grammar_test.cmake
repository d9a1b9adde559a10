# ctest driver of script_grammar: renders the scripts with every hostile value into OUT, then
# parses them there (run.sh installs the grammar packages when needed).
#   cmake -DRENDER=<render_scripts> -DOUT=<folder> -DRUN=<run.sh> -P script_grammar_test.cmake
foreach(var RENDER OUT RUN)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "script_grammar_test.cmake: -D${var}= not given")
  endif()
endforeach()
execute_process(COMMAND ${RENDER} ${OUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "render_scripts failed (${rc})")
endif()
execute_process(COMMAND bash ${RUN} ${OUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "script check failed (${rc})")
endif()
