# Platform services of the proxy plug-in: the system proxy (GSettings, KDE's
# kioslaverc and the choice between them), the per-user data folder, the
# free-port test, the check for another running instance and the wait on the
# core process's end.
list(APPEND VREL_PLATFORM_LINUX_SOURCES
  linux/child_exit_linux.cpp
  linux/data_dir_linux.cpp
  linux/free_port_linux.cpp
  linux/program_instance_linux.cpp
  linux/system_proxy_choice.cpp
  linux/system_proxy_choice.h
  linux/system_proxy_gsettings.h
  linux/system_proxy_kde.cpp
  linux/system_proxy_kde.h
  linux/system_proxy_linux.cpp
)
list(APPEND VREL_PLATFORM_WINDOWS_SOURCES
  windows/child_exit_windows.cpp
  windows/data_dir_windows.cpp
  windows/free_port_windows.cpp
  windows/program_instance_windows.cpp
  windows/system_proxy_windows.cpp
)
if(NOT WIN32)
  # GIO's headers only: the GSettings backend loads GIO when it is first used.
  pkg_check_modules(GIO REQUIRED gio-2.0)
  pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET GLOBAL glib-2.0)
  add_library(vrel_gio_on_demand INTERFACE)
  target_include_directories(vrel_gio_on_demand SYSTEM INTERFACE ${GIO_INCLUDE_DIRS})
  target_link_libraries(vrel_gio_on_demand INTERFACE PkgConfig::GLIB ${CMAKE_DL_LIBS})
  list(APPEND VREL_PLATFORM_LINUX_LIBRARIES vrel_gio_on_demand Qt6::DBus)
endif()
