# The Windows and web layers still include the hosted headers from where
# they stood before src/system/hosted/: headers at those paths that include
# the moved ones, for those two builds, until their includes follow.
foreach(header hosted.h command_tail.h hosted_options.h)
  file(WRITE ${CMAKE_BINARY_DIR}/forwarders/system/${header}
       "#include \"system/hosted/${header}\"\n")
endforeach()
include_directories(${CMAKE_BINARY_DIR}/forwarders)
