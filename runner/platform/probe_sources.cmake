# Platform services of the probe engines and the native channel: ICMP echo,
# best route and interface entry, firmware strings, power state, build channel.
list(APPEND VREL_PLATFORM_LINUX_SOURCES
  linux/device_info_linux.cpp
  linux/device_info_linux.h
  linux/icmp_echo_linux.cpp
  linux/icmp_status_linux.cpp
  linux/icmp_status_linux.h
  linux/route_info_linux.cpp
  linux/route_info_linux.h
)
list(APPEND VREL_PLATFORM_WINDOWS_SOURCES
  windows/device_info_windows.cpp
  windows/icmp_echo_windows.cpp
  windows/route_info_windows.cpp
)
list(APPEND VREL_PLATFORM_LINUX_LIBRARIES Qt6::DBus)
set_source_files_properties(linux/device_info_linux.cpp PROPERTIES
  COMPILE_DEFINITIONS "VREL_BUILD_CHANNEL=\"${VREL_BUILD_CHANNEL}\"")
