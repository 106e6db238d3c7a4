/*
 * Finds the IPv4 address this host is reached by. A netlink route dump lists the main table's
 * default routes, then an address dump lists every interface's addresses, and the first address,
 * by interface index, on an interface carrying a default route is returned in dotted form. An
 * unreadable dump, no default route or no match gives 127.0.0.1. Each dump opens its own socket,
 * so the two reads are not one snapshot.
 */
#include "platform/network.h"

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tv::platform {

namespace {

constexpr const char* LOOPBACK = "127.0.0.1";

// A netlink route socket, closed when it goes out of scope.
struct NetlinkSocket {
  int fd = -1;
  NetlinkSocket() : fd(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)) {}
  ~NetlinkSocket() {
    if (fd >= 0) close(fd);
  }
  // Copies are deleted so that only one destructor closes the descriptor.
  NetlinkSocket(const NetlinkSocket&) = delete;
  NetlinkSocket& operator=(const NetlinkSocket&) = delete;
};

// Sends one IPv4 dump request of `type` and hands every answer message to
// `on_message`. False when the dump could not be read to its end.
bool dump_ipv4(uint16_t type, const std::function<void(const nlmsghdr&)>& on_message) {
  NetlinkSocket sock;
  if (sock.fd < 0) return false;

  struct {
    nlmsghdr header;
    rtgenmsg body;
  } request{};
  // The length counts the netlink header plus the one-byte family body.
  request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtgenmsg));
  request.header.nlmsg_type = type;
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  // Replies carry this sequence number; messages with another are skipped below.
  request.header.nlmsg_seq = 1;
  request.body.rtgen_family = AF_INET;

  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (sendto(sock.fd, &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel),
             sizeof kernel) < 0)
    return false;

  // A dump arrives as several datagrams; each recv takes one, parsed message by message until
  // NLMSG_DONE.
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    const ssize_t received = recv(sock.fd, buffer.data(), buffer.size(), 0);
    if (received < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A zero-byte read ends the dump short, which counts as failure.
    if (received == 0) return false;
    auto remaining = static_cast<unsigned int>(received);
    for (auto* message = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(message, remaining);
         message = NLMSG_NEXT(message, remaining)) {
      if (message->nlmsg_seq != request.header.nlmsg_seq) continue;
      if (message->nlmsg_type == NLMSG_DONE) return true;
      // An error message fails the whole dump, even after messages already handed to on_message.
      if (message->nlmsg_type == NLMSG_ERROR) return false;
      on_message(*message);
    }
  }
}

// Interface indexes of the main table's default routes (0.0.0.0/0), in the
// table's order; duplicates stay. nullopt when the table cannot be read.
std::optional<std::vector<int>> default_route_interfaces() {
  std::vector<int> indexes;
  const bool complete = dump_ipv4(RTM_GETROUTE, [&](const nlmsghdr& message) {
    if (message.nlmsg_type != RTM_NEWROUTE) return;
    const auto* route = static_cast<const rtmsg*>(NLMSG_DATA(&message));
    if (route->rtm_family != AF_INET || route->rtm_dst_len != 0) return;
    // rtm_table holds only eight bits; an RTA_TABLE attribute, when present, overrides it with the
    // full id.
    uint32_t table = route->rtm_table;
    std::optional<int> out_interface;
    std::vector<int> hops;
    int length = static_cast<int>(RTM_PAYLOAD(&message));
    for (auto* attr = RTM_RTA(route); RTA_OK(attr, length); attr = RTA_NEXT(attr, length)) {
      if (attr->rta_type == RTA_TABLE && RTA_PAYLOAD(attr) >= sizeof(uint32_t)) {
        std::memcpy(&table, RTA_DATA(attr), sizeof table);
      } else if (attr->rta_type == RTA_OIF && RTA_PAYLOAD(attr) >= sizeof(int)) {
        int index = 0;
        std::memcpy(&index, RTA_DATA(attr), sizeof index);
        out_interface = index;
      } else if (attr->rta_type == RTA_MULTIPATH) {
        // An equal-cost default route: every next hop's interface, in order.
        auto* hop = static_cast<const rtnexthop*>(RTA_DATA(attr));
        // The loop stops at a truncated or malformed hop rather than reading past the attribute.
        auto left = static_cast<int>(RTA_PAYLOAD(attr));
        while (left >= static_cast<int>(sizeof(rtnexthop)) && hop->rtnh_len >= sizeof(rtnexthop) &&
               hop->rtnh_len <= left) {
          hops.push_back(hop->rtnh_ifindex);
          left -= RTNH_ALIGN(hop->rtnh_len);
          hop = RTNH_NEXT(hop);
        }
      }
    }
    // Routes of any other table are dropped only after parsing, since RTA_TABLE may come late.
    if (table != RT_TABLE_MAIN) return;
    // A route with both RTA_OIF and multipath hops adds the OIF first, then the hops.
    if (out_interface) indexes.push_back(*out_interface);
    indexes.insert(indexes.end(), hops.begin(), hops.end());
  });
  if (!complete) return std::nullopt;
  return indexes;
}

struct InterfaceAddress {
  int index;
  std::array<unsigned char, 4> bytes;
};

// Every IPv4 address with its interface, ordered by interface index and, within
// one interface, in the order the system lists them. nullopt when unreadable.
std::optional<std::vector<InterfaceAddress>> ipv4_addresses() {
  std::vector<InterfaceAddress> found;
  const bool complete = dump_ipv4(RTM_GETADDR, [&](const nlmsghdr& message) {
    if (message.nlmsg_type != RTM_NEWADDR) return;
    const auto* info = static_cast<const ifaddrmsg*>(NLMSG_DATA(&message));
    if (info->ifa_family != AF_INET) return;
    std::optional<std::array<unsigned char, 4>> local;
    std::optional<std::array<unsigned char, 4>> address;
    int length = static_cast<int>(IFA_PAYLOAD(&message));
    for (auto* attr = IFA_RTA(info); RTA_OK(attr, length); attr = RTA_NEXT(attr, length)) {
      // Attributes shorter than four bytes cannot hold an IPv4 address and are skipped.
      if (RTA_PAYLOAD(attr) < 4) continue;
      std::array<unsigned char, 4> bytes{};
      std::memcpy(bytes.data(), RTA_DATA(attr), 4);
      if (attr->rta_type == IFA_LOCAL) local = bytes;
      if (attr->rta_type == IFA_ADDRESS) address = bytes;
    }
    // On a point-to-point link IFA_ADDRESS is the peer; IFA_LOCAL is ours.
    const auto ours = local ? local : address;
    if (ours) found.push_back({static_cast<int>(info->ifa_index), *ours});
  });
  if (!complete) return std::nullopt;
  // stable_sort keeps each interface's own address order, so the first listed address of the
  // lowest index wins.
  std::stable_sort(found.begin(), found.end(),
                   [](const InterfaceAddress& a, const InterfaceAddress& b) { return a.index < b.index; });
  return found;
}

std::string dotted(const std::array<unsigned char, 4>& bytes) {
  return std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." + std::to_string(bytes[2]) +
         "." + std::to_string(bytes[3]);
}

}  // namespace

std::string local_ipv4() {
  const auto routed = default_route_interfaces();
  // No route table or no default route: the loopback address.
  if (!routed || routed->empty()) return LOOPBACK;
  const auto addresses = ipv4_addresses();
  if (!addresses) return LOOPBACK;
  // Addresses are scanned in index order, not route order: with default routes on interfaces 3
  // then 2, an address of interface 2 is returned.
  for (const auto& entry : *addresses) {
    if (std::find(routed->begin(), routed->end(), entry.index) != routed->end()) return dotted(entry.bytes);
  }
  return LOOPBACK;
}

}  // namespace tv::platform
