# Fails the build when the program grows past its size budget.
file(SIZE "${FILE}" size)
if(size GREATER LIMIT)
  message(FATAL_ERROR "${FILE} is ${size} bytes, over the budget of ${LIMIT}")
endif()
message(STATUS "${FILE}: ${size} bytes")
