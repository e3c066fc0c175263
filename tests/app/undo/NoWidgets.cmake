# Fails when the executable EXE loads QtWidgets: the widget-free core must not need it.
execute_process(COMMAND ldd ${EXE} OUTPUT_VARIABLE libs RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "ldd failed on ${EXE}")
endif()
if(libs MATCHES "Qt6Widgets")
  message(FATAL_ERROR "${EXE} links QtWidgets")
endif()
