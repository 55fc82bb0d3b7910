/*
 * Turns sockets error numbers into HRESULTs, and HRESULTs back into fixed text. A listed error
 * becomes the base plus its number; the text lookup takes the base off again and searches the same
 * table, so both directions agree on which errors exist. A second table, keyed by whole result
 * codes, supplies the address-resolution texts. The texts are string literals, so callers must not
 * free them. The one piece of changing state is an atomic mark that shutdownSockets clears.
 */
#include "classlib/net/socket_result.h"

#include <atomic>

namespace vq::net {

namespace {

// The low 16 bits are zero, which leaves room for the error number, and the top bit is set, which
// makes the sum a failure HRESULT. Error 10054 is 0x2746 and so becomes 0x8BE32746.
constexpr uint32_t kSocketBase = 0x8BE30000u;

// What code holds depends on the table: the bare error number in kErrorTexts, the full 32-bit
// result in kResolutionTexts. A new row must follow its table's form or the lookup will not find
// it.
struct SocketText {
  uint32_t code;
  const char16_t* text;
};

// The sockets error numbers with their names and the usual one-sentence descriptions.
constexpr SocketText kErrorTexts[] = {
    {10004, u"EINTR A blocking operation was interrupted by a call to WSACancelBlockingCall."},
    {10009, u"EBADF The file handle supplied is not valid. "},
    {10013, u"EACCES An attempt was made to access a socket in a way forbidden by its access permissions. "},
    {10014, u"EFAULT The system detected an invalid pointer address in attempting to use a pointer argument in a call. "},
    {10022, u"EINVAL An invalid argument was supplied. "},
    {10024, u"EMFILE Too many open sockets. "},
    {10035, u"EWOULDBLOCK A non-blocking socket operation could not be completed immediately. "},
    {10036, u"EINPROGRESS A blocking operation is currently executing. "},
    {10037, u"EALREADY An operation was attempted on a non-blocking socket that already had an operation in progress. "},
    {10038, u"ENOTSOCK An operation was attempted on something that is not a socket. "},
    {10039, u"EDESTADDRREQ A required address was omitted from an operation on a socket. "},
    {10040, u"EMSGSIZE A message sent on a datagram socket was larger than the internal message buffer or some other network limit, or the buffer used to receive a datagram into was smaller than the datagram itself. "},
    {10041, u"EPROTOTYPE A protocol was specified in the socket function call that does not support the semantics of the socket type requested. "},
    {10042, u"ENOPROTOOPT An unknown, invalid, or unsupported option or level was specified in a getsockopt or setsockopt call. "},
    {10043, u"EPROTONOSUPPORT The requested protocol has not been configured into the system, or no implementation for it exists. "},
    {10044, u"ESOCKTNOSUPPORT The support for the specified socket type does not exist in this address family. "},
    {10045, u"EOPNOTSUPP The attempted operation is not supported for the type of object referenced. "},
    {10046, u"EPFNOSUPPORT The protocol family has not been configured into the system or no implementation for it exists. "},
    {10047, u"EAFNOSUPPORT An address incompatible with the requested protocol was used. "},
    {10048, u"EADDRINUSE Only one usage of each socket address (protocol/network address/port) is normally permitted. "},
    {10049, u"EADDRNOTAVAIL The requested address is not valid in its context. "},
    {10050, u"ENETDOWN A socket operation encountered a dead network. "},
    {10051, u"ENETUNREACH A socket operation was attempted to an unreachable network. "},
    {10052, u"ENETRESET The connection has been broken due to keep-alive activity detecting a failure while the operation was in progress. "},
    {10053, u"ECONNABORTED An established connection was aborted by the software in your host machine. "},
    {10054, u"ECONNRESET An existing connection was forcibly closed by the remote host. "},
    {10055, u"ENOBUFS An operation on a socket could not be performed because the system lacked sufficient buffer space or because a queue was full. "},
    {10056, u"EISCONN A connect request was made on an already connected socket. "},
    {10057, u"ENOTCONN A request to send or receive data was disallowed because the socket is not connected and (when sending on a datagram socket using a sendto call) no address was supplied. "},
    {10058, u"ESHUTDOWN A request to send or receive data was disallowed because the socket had already been shut down in that direction with a previous shutdown call. "},
    {10059, u"ETOOMANYREFS Too many references to some kernel object. "},
    {10060, u"ETIMEDOUT A connection attempt failed because the connected party did not properly respond after a period of time, or established connection failed because connected host has failed to respond. "},
    {10061, u"ECONNREFUSED No connection could be made because the target machine actively refused it. "},
    {10062, u"ELOOP Cannot translate name. "},
    {10063, u"ENAMETOOLONG Name component or name was too long. "},
    {10064, u"EHOSTDOWN A socket operation failed because the destination host was down. "},
    {10065, u"EHOSTUNREACH A socket operation was attempted to an unreachable host. "},
    {10066, u"ENOTEMPTY Cannot remove a directory that is not empty. "},
    {10067, u"EPROCLIM A Windows Sockets implementation may have a limit on the number of applications that may use it simultaneously. "},
    {10068, u"EUSERS Ran out of quota. "},
    {10069, u"EDQUOT Ran out of disk quota. "},
    {10070, u"ESTALE File handle reference is no longer available. "},
    {10071, u"EREMOTE Item is not available locally. "},
    {10091, u"SYSNOTREADY WSAStartup cannot function at this time because the underlying system it uses to provide network services is currently unavailable. "},
    {10092, u"VERNOTSUPPORTED The Windows Sockets version requested is not supported. "},
    {10093, u"NOTINITIALISED Either the application has not called WSAStartup, or WSAStartup failed. "},
    {10101, u"EDISCON Returned by WSARecv or WSARecvFrom to indicate the remote party has initiated a graceful shutdown sequence. "},
    {10102, u"ENOMORE No more results can be returned by WSALookupServiceNext. "},
    {10103, u"ECANCELLED A call to WSALookupServiceEnd was made while this call was still processing. The call has been canceled. "},
    {10104, u"EINVALIDPROCTABLE The procedure call table is invalid. "},
    {10105, u"EINVALIDPROVIDER The requested service provider is invalid. "},
    {10106, u"EPROVIDERFAILEDINIT The requested service provider could not be loaded or initialized. "},
    {10107, u"SYSCALLFAILURE A system call that should never fail has failed. "},
    {10108, u"SERVICE_NOT_FOUND No such service is known. The service cannot be found in the specified name space. "},
    {10109, u"TYPE_NOT_FOUND The specified class was not found. "},
    {10110, u"_E_NO_MORE No more results can be returned by WSALookupServiceNext. "},
    {10111, u"_E_CANCELLED A call to WSALookupServiceEnd was made while this call was still processing. The call has been canceled. "},
    {10112, u"EREFUSED A database query failed because it was actively refused. "},
    {11001, u"HOST_NOT_FOUND No such host is known. "},
    {11002, u"TRY_AGAIN This is usually a temporary error during hostname resolution and means that the local server did not receive a response from an authoritative server. "},
    {11003, u"NO_RECOVERY A non-recoverable error occurred during a database lookup. "},
    {11004, u"NO_DATA The requested name is valid, but no data of the requested type was found. "},
};

// Address-resolution codes that no error number maps to.
constexpr SocketText kResolutionTexts[] = {
    {0x8BE307D8u, u"EAI_MEMORY Memory allocation failure."},
    {0x8BE32EF6u, u"EAI_BADFLAGS Invalid value for 'ai_flags' field."},
    {0x8BE32F0Cu, u"EAI_SOCKTYPE 'ai_socktype' not supported."},
    {0x8BE32F0Fu, u"EAI_FAMILY 'ai_family' not supported."},
    {0x8BE32F4Du, u"EAI_SERVICE SERVICE not supported for 'ai_socktype'."},
    {0x8BE332C9u, u"EAI_NONAME NAME or SERVICE is unknown."},
    {0x8BE332CAu, u"EAI_AGAIN Temporary failure in name resolution."},
    {0x8BE332CBu, u"EAI_FAIL Non-recoverable failure in name res."},
    {0x8BE336B1u, u"EAI_NODATA No address associated with NAME."},
};

// Searches from the top for an exact match and returns null for a number that is not listed. Both
// callers rely on that null: one to fall back to E_FAIL, the other to go on to the resolution
// table. A negative number matches nothing, since the listed codes are all positive.
const char16_t* errorText(int32_t error) {
  for (const SocketText& entry : kErrorTexts) {
    if (static_cast<int32_t>(entry.code) == error) return entry.text;
  }
  return nullptr;
}

// Set only by a start of the sockets layer, which nothing in this system does.
std::atomic<bool> g_socketsStarted{false};

}  // namespace

// Zero stays zero, the success result. An unlisted number such as 12345 becomes E_FAIL, so a
// result built from the base always has a text in socketResultText. One new row in kErrorTexts
// therefore serves both directions.
HRESULT resultFromSocketError(int32_t error) {
  if (error == 0) return 0;
  if (errorText(error) == nullptr) return E_FAIL;
  // The sum is formed unsigned because the base is larger than the greatest int32_t. The listed
  // numbers end at 11004, so adding one never carries out of the low 16 bits.
  return static_cast<HRESULT>(kSocketBase + static_cast<uint32_t>(error));
}

// Tries success, then the error numbers, then the address-resolution codes, and falls back to
// FAIL, so the caller never gets null.
const char16_t* socketResultText(HRESULT result) {
  if (result == 0) return u"OK";
  const uint32_t code = static_cast<uint32_t>(result);
  // The lower bound keeps the subtraction from wrapping and leaves out the bare base, which would
  // mean error 0. The upper bound admits only codes that differ from the base in the low 16 bits:
  // 0x8BE3274C minus the base is 0x274C, or 10060, the ETIMEDOUT row.
  if (code > kSocketBase && code <= kSocketBase + 0xFFFFu) {
    // A miss must fall through, not return, because the address-resolution codes lie in this same
    // range. 0x8BE32EF6 gives 12022, which is not in the error table, and is then found by its
    // whole code below.
    if (const char16_t* text = errorText(static_cast<int32_t>(code - kSocketBase))) return text;
  }
  for (const SocketText& entry : kResolutionTexts) {
    if (entry.code == code) return entry.text;
  }
  // E_FAIL from resultFromSocketError ends here, as does any other code in neither table.
  return u"FAIL";
}

// Returns 0 whether or not the mark was set, so it can be called without a start before it and
// more than once.
HRESULT shutdownSockets() {
  if (!g_socketsStarted.load()) return 0;
  // The Linux build has no sockets layer to clean up, so a started mark just clears.
  g_socketsStarted.store(false);
  // The load and the store are separate steps, so two threads may both get this far; both store
  // false and the outcome is the same.
  return 0;
}

}  // namespace vq::net
