# Qt 6 Widgets and QScintilla for the GUI layers.
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets Svg Test)
find_library(QSCINTILLA_LIBRARY NAMES qscintilla2_qt6 REQUIRED)
find_path(QSCINTILLA_INCLUDE_DIR Qsci/qsciscintilla.h PATH_SUFFIXES x86_64-linux-gnu/qt6 qt6 REQUIRED)
if(NOT TARGET QScintilla::QScintilla)
  add_library(QScintilla::QScintilla UNKNOWN IMPORTED)
  set_target_properties(QScintilla::QScintilla PROPERTIES
    IMPORTED_LOCATION ${QSCINTILLA_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${QSCINTILLA_INCLUDE_DIR}
    INTERFACE_LINK_LIBRARIES "Qt6::Widgets;Qt6::PrintSupport")
  find_package(Qt6 REQUIRED COMPONENTS PrintSupport)
endif()
set(CMAKE_AUTOMOC ON)

# Links `target` with those of the lower layers that exist in this build.
function(zidazivav_link_layers target)
  foreach(layer IN LISTS ARGN)
    if(TARGET ${layer})
      target_link_libraries(${target} PUBLIC ${layer})
    endif()
  endforeach()
endfunction()
