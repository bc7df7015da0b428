# The simulated micro-controller that load talks to: the target itself, an 8250 register model
# leading to it, and a peer that answers on a real byte stream (the far end of a pty).
find_package(Threads REQUIRED)
add_library(ev_micro_controller STATIC
  ${CMAKE_CURRENT_LIST_DIR}/micro_controller.cpp
  ${CMAKE_CURRENT_LIST_DIR}/micro_controller_uart.cpp
  ${CMAKE_CURRENT_LIST_DIR}/micro_controller_peer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/micro_controller_line.cpp)
target_include_directories(ev_micro_controller PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(ev_micro_controller PUBLIC ev_uart_model Threads::Threads)
