// The socket error numbers GetLastErrorNo reports, with the values the program's texts are
// keyed on.
#pragma once

inline constexpr int kSocketInterrupted = 10004;     // a wait cancelled by Abort
inline constexpr int kSocketInvalidArgument = 10022; // an address the client will not fetch
inline constexpr int kSocketWouldBlock = 10035;      // after an ordinary transfer
inline constexpr int kSocketAborted = 10053;         // the connection was given up
inline constexpr int kSocketNoBuffers = 10055;       // the reply is larger than allowed
inline constexpr int kSocketReset = 10054;           // the peer broke the connection off
inline constexpr int kSocketNotConnected = 10057;    // the server had closed the connection
inline constexpr int kSocketTimedOut = 10060;
inline constexpr int kSocketRefused = 10061;
inline constexpr int kSocketHostNotFound = 11001;
