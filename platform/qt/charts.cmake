# Charge curves drawn with Qt Charts: evtool's plots and the Trends window.
find_package(Qt6 QUIET COMPONENTS Gui Widgets Charts Svg)
if(TARGET Qt6::Charts AND TARGET Qt6::Svg)
  add_library(ev_qt_charts STATIC
    ${CMAKE_CURRENT_LIST_DIR}/charge_chart.cpp
    ${CMAKE_CURRENT_LIST_DIR}/trends_chart.cpp
  )
  target_include_directories(ev_qt_charts PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(ev_qt_charts PUBLIC Qt6::Gui Qt6::Widgets Qt6::Charts Qt6::Svg)
endif()
