/*
 * Holds only compile-time string constants; inline constexpr gives each name one shared
 * definition, so every file that includes this header sees the same objects and the linker finds
 * no duplicates.
 */
#pragma once

// Error codes and messages the program answers on the native channel.
namespace vrel::native::errors {

inline constexpr const char *kInvalidArgs = "INVALID_ICMP_ARGS";
inline constexpr const char *kBusy = "ICMP_BUSY";
// The code that NetworkPathDispatchState::Close answers every pending network-path call with.
inline constexpr const char *kCancelled = "ICMP_CANCELLED";
inline constexpr const char *kUnavailable = "ICMP_UNAVAILABLE";
inline constexpr const char *kInterfaceUnavailable = "ICMP_INTERFACE_UNAVAILABLE";
inline constexpr const char *kProbeFailed = "ICMP_PROBE_FAILED";
inline constexpr const char *kChannelError = "CHANNEL_ERROR";

inline constexpr const char *kWindowClosed = "Windows 窗口已关闭";

// Node probe.
inline constexpr const char *kNodeArgsInvalid = "ICMP 探测参数无效";
inline constexpr const char *kNodeThreadFailed = "无法启动 Windows ICMP 探测线程";
inline constexpr const char *kNodeIpInvalid = "Node IP is not a valid IPv4 address.";
inline constexpr const char *kNodeParametersInvalid = "Invalid ICMP probe parameters.";
inline constexpr const char *kNodeHandleUnavailable = "Windows ICMP handle is unavailable.";
inline constexpr const char *kNodeApiUnavailable = "Windows ICMP API is unavailable.";
inline constexpr const char *kNodeProbeCrashed = "Windows ICMP probe failed unexpectedly.";

// Network-path probe.
inline constexpr const char *kPathArgsInvalid = "网络路径 ICMP 参数无效";
inline constexpr const char *kPathDuplicateId = "检测标识重复";
inline constexpr const char *kPathBusy = "网络路径检测仍在执行";
inline constexpr const char *kPathThreadFailed = "无法启动网络路径检测线程";
inline constexpr const char *kPathCancelled = "网络路径检测已取消";
inline constexpr const char *kPathNoRoute = "无法查询目标 IPv4 路由";
inline constexpr const char *kPathNotPhysical = "目标出口不是可确认的物理网络";
inline constexpr const char *kPathTypeUnsupported = "目标出口网络类型暂不支持";
inline constexpr const char *kPathDifferentInterfaces = "双目标使用不同出口，请分段检测";
inline constexpr const char *kPathHandleUnavailable = "无法创建 Windows ICMP 句柄";
inline constexpr const char *kPathEventUnavailable = "无法创建 Windows ICMP 事件";
inline constexpr const char *kPathWaitFailed = "无法等待 Windows ICMP 事件";
inline constexpr const char *kPathApiUnavailable = "Windows ICMP API 不可用";
inline constexpr const char *kPathCrashed = "Windows 网络路径检测执行失败";
// Unlike the other messages this one is a prefix: its text ends in a colon, so more text is meant
// to follow it.
inline constexpr const char *kPathReplyFailedPrefix = "Windows ICMP 回复异常：";

// Device information.
inline constexpr const char *kChannelUnreadable = "读取 Windows 渠道信息失败";

} // namespace vrel::native::errors
