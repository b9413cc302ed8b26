#pragma once
// The files of a command-line run: a list read from a file or standard input, and the share of it
// one of N independent processes converts (`--shard K/N`), so N processes on N machines cover the
// list exactly once without talking to each other.
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessera {

// One path per line, in the order given; line ends "\n" or "\r\n"; lines holding nothing but blanks
// are skipped (other blanks belong to the name).
// Null: the paths end with NUL characters instead (`find -print0`), taken byte for byte (a newline
// belongs to the name); empty entries are skipped.
// Problem (when given) tells why the list gives fewer names than it holds, and the result is empty:
// a line list holding NUL characters (a NUL list read as lines), or a NUL list of several lines
// without any NUL (a list of lines read as a NUL list).
std::vector<std::string> ReadFileList(std::istream& In, bool Null = false, std::string* Problem = nullptr);

struct TShard {
    int K = 1;  // 1 .. N
    int N = 1;
};

// "K/N" with 1 <= K <= N (decimal, nothing else); nothing otherwise.
std::optional<TShard> ParseShard(std::string_view Text);

// Shard K of N: the files at positions K-1, K-1+N, K-1+2N, ... of Files, in their order.
std::vector<std::string> SelectShard(const std::vector<std::string>& Files, TShard Shard);

}  // namespace tessera
