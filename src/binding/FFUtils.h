#pragma once
// Texts made from library results: error codes, open errors, codec names, media type names, metadata values.
#include <string>

#include "MediaHeaders.h"

namespace tessera {

// The error code that stands for "no demuxer recognises the file" (the libraries report such a file as
// invalid data; ClassifyOpenError tells the two apart).
constexpr int OpenErrorUnknownFormat = AVERROR(EILSEQ);

// The message for a failed open of FileName: "<FileName>: no such file or directory" and the like.
std::string OpenErrorText(const std::string& FileName, int ErrorCode);

// Refines the result of a failed avformat_open_input: invalid data (or an invalid argument) in a file
// that no demuxer recognises becomes OpenErrorUnknownFormat; any other code is returned as it is.
// LibraryFileName is the name the open was given. Needs avformat bound.
int ClassifyOpenError(const std::string& LibraryFileName, int ErrorCode);

// Value of Key (compared without regard to case), else Default.
std::string GetMetadataValue(const AVDictionary* Metadata, const std::string& Key, const std::string& Default);

// "name(long name)" of the encoder or decoder for the stream's codec id; for unknown codecs
// "mpeg2ts", the codec tag as text ("abcd / 0x64636261") or as a number ("0x0012").
std::string GetCodecName(const AVCodecParameters* Par, bool Encoder);
std::string GetCodecName(const AVCodecContext* Context, bool Encoder);

// The clockwise turn (0, 90, 180 or 270 degrees) that shows a stream's stored pictures upright, read
// from its display matrix (phones store portrait video landscape and mark the turn there); 0 when the
// stream has no matrix or the matrix is no quarter turn. Needs avutil and avformat bound.
int StreamRotation(const AVStream* Stream);

// The library's text for an error code ("Invalid data found when processing input"), else
// "Error number <code> occurred".
std::string LibraryErrorText(int Code);

// "Video", "Audio", "Data", "Subtitle", "Attachment", else "Unknown".
std::string MediaTypeName(int Type);

}  // namespace tessera
