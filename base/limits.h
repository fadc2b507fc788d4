// Every size and count bound of the program, each named once with the reason
// for its value. Many are the sizes of fixed buffers that texts were once read
// into: a buffer of N bytes holds N-1 characters and the terminating NUL.
#pragma once

#include <cstddef>
#include <cstdint>

namespace trawler {

// ---- Messages

// A message about a text that is too long quotes this many of its first
// characters: enough to recognise it without flooding the screen.
inline constexpr size_t kMessageExcerpt = 60;

// ---- Documents and their names

// Longest canonical URL text that is queued, kept or written (a 1024-byte
// buffer): it bounds every META line and request line.
inline constexpr size_t kMaxUrlLength = 1023;

// Longest local file name that is made (a 1024-byte buffer), well below the
// system's PATH_MAX.
inline constexpr size_t kMaxLocalName = 1023;

// FAT short names: a base of 8 characters and an extension of 3 after the dot.
inline constexpr size_t kShortNameBaseLength = 8;
inline constexpr size_t kShortNameExtensionLength = 3;

// Last number tried for a numbered short name: 8 hex digits fill the base, and
// stopping one below 2^32 - 1 lets a 32-bit count end.
inline constexpr uint64_t kLastShortNameNumber = 4294967294u;

// ---- The META file

// Its lines are read in pieces of this many characters, as a 2048-byte line
// buffer reads them; a line of one URL and its date always fits one piece.
inline constexpr size_t kMetaLinePiece = 2047;

// ---- Whole files: META, configuration, robots.txt

// They are read and written in blocks of this size: few system calls, and a
// large META file is never held whole in memory while it is saved.
inline constexpr size_t kFileBlockSize = 64 * 1024;

// ---- Configuration

// Buffer of the configuration line reader: lines keep at most 1022 characters.
inline constexpr size_t kConfigLineBuffer = 1023;

// Buffer of the list-file reader ("@name" word files): lines keep at most 79
// characters, enough for the one word a line gives.
inline constexpr size_t kListLineBuffer = 80;

// Longest configuration line after $(NAME) expansion (a 1024-byte buffer); the
// rest is cut.
inline constexpr size_t kExpandedLineMax = 1023;

// Longest local host name kept in LHOST: longer than any DNS host name (253
// characters at most).
inline constexpr size_t kLocalHostMax = 256;

// Open #ifdef/#ifndef levels, shared by a file and the files it includes; a
// ninth is reported as an error, which stops a runaway configuration early.
inline constexpr size_t kMaxNestedIfs = 8;

// INCLUDE lines are followed up to include level 2, so that files including
// each other end soon.
inline constexpr int kMaxIncludeLevel = 3;

// ---- HTTP

// Bytes a single receive takes: line reads and small block reads are then
// served from memory.
inline constexpr size_t kSocketBufferSize = 64 * 1024;

// Buffer for one status or header line: lines up to 2047 bytes come whole,
// longer ones in pieces.
inline constexpr size_t kResponseLineSize = 2048;

// A header block beyond this is no answer but an attack.
inline constexpr size_t kMaxHeaderBytes = 16 * 1024 * 1024;

// A body is read and stored in blocks of this size; the progress line is
// written once per block.
inline constexpr size_t kBodyBlockSize = 2048;

// Largest HTML body kept in memory for the scan while it is stored (a typical
// page is far smaller); a larger one is scanned from its file.
inline constexpr size_t kMaxHeldBody = 8 * 1024 * 1024;

// Longest realm name kept from a challenge (an 80-byte field); longer names
// are cut.
inline constexpr size_t kMaxRealmName = 79;

// Longest date text kept from a header value (a 64-byte field); every date
// form is far shorter.
inline constexpr size_t kMaxDateText = 63;

// Longer robots.txt lines are read as several lines (a 1024-byte line buffer).
inline constexpr size_t kRobotsLineMax = 1023;

// ---- HTML

// A tag's text is collected up to this many bytes (a 4096-byte tag buffer);
// the rest of a longer tag is copied as it stands.
inline constexpr size_t kMaxTagText = 4095;

// A character reference's ";" comes at most this many characters after its
// "&": every name and code the decoder knows fits, written with a few zeros.
inline constexpr size_t kMaxCharacterReference = 10;

// The scanner reads a stored page and writes its copy in blocks of this size.
inline constexpr size_t kScanBlockSize = 64 * 1024;

// The site map is written out whenever this much of it is buffered.
inline constexpr size_t kSiteMapFlushSize = 64 * 1024;

// ---- Actions

// Longest expanded DO command that is run (a 4096-byte command buffer), far
// below the system's argument limit.
inline constexpr size_t kMaxCommandLength = 4095;

// ---- realmgen

// Characters a host, realm or user name field takes: prompt and field fit an
// 80-column line.
inline constexpr int kRealmGenFieldWidth = 60;

// Characters the password field takes: enough for a pass phrase, and its
// masked echo stays on the line.
inline constexpr int kRealmGenPasswordWidth = 30;

// Parameter bytes kept of a terminal escape sequence: no known sequence has
// more; longer ones are read to their end and reported as an unknown key.
inline constexpr size_t kMaxEscapeParams = 16;

// Bytes read from the terminal at a time: a pasted burst of keys takes few reads.
inline constexpr size_t kKeyReadBlock = 256;

}  // namespace trawler
