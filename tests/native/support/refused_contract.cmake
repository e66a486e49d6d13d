# Runs the contract generator on a contract with a fault: it must fail, say REFUSAL, and write
# nothing to OUT.
file(REMOVE ${OUT})
execute_process(COMMAND ${GENERATOR} --contract ${CONTRACT} --commands ${OUT}
  RESULT_VARIABLE code ERROR_VARIABLE said OUTPUT_VARIABLE printed)
if(code EQUAL 0)
  message(FATAL_ERROR "the generator took ${CONTRACT}")
endif()
string(FIND "${said}" "${REFUSAL}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the refusal does not say \"${REFUSAL}\": ${said}")
endif()
if(EXISTS ${OUT})
  message(FATAL_ERROR "the generator wrote ${OUT} from a refused contract")
endif()
