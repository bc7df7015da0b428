# The simulated charge controller: whole charge sessions as frames, the line
# faults that can hit them, and a byte source that paces them out at the line rate.
find_package(Threads REQUIRED)
add_library(ev_charge_controller STATIC
  ${CMAKE_CURRENT_LIST_DIR}/battery_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/charge_controller.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame_encoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/line_pacer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/simulated_line.cpp
  ${CMAKE_CURRENT_LIST_DIR}/simulator_byte_source.cpp
  ${CMAKE_CURRENT_LIST_DIR}/simulator_options.cpp)
target_include_directories(ev_charge_controller PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(ev_charge_controller PUBLIC ev_telemetry ev_platform Threads::Threads)
