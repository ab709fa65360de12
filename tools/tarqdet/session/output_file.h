// A file the program writes (a recording), written whole or not at all.
//
// The checks come before anything else: an output that is the same file as one of the inputs
// (by device and inode, so "./p.rec", a hard link and a symbolic link all count) would be
// truncated before that input is read, and an output whose folder cannot take a file would be
// found only after the command had touched the ports.  So the constructor refuses both, and
// proves the folder writable by creating the temporary file there; the text goes into that
// temporary and is renamed over the target only when the run that made it succeeded, so a failed
// or interrupted run leaves the old file whole.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarqdet {

class OutputFile {
  public:
    // what names the file in messages ("recording").  Throws a Failure (exit 2) with one line.
    OutputFile(std::string what, std::string path, const std::vector<std::string>& inputs);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Writes text to the temporary and closes it; throws a Failure.
    void write(std::string_view text);
    // Renames the written temporary over the target; throws a Failure.  An output never
    // written or never published is removed with its OutputFile.
    void publish();

  private:
    [[noreturn]] void fail(const std::string& reason) const;
    void discard();

    std::string what_;
    std::string path_;    // as the person gave it
    std::string target_;  // the file replaced: path_, or the file a symbolic link names
    std::string temp_;
    int fd_ = -1;
    bool written_ = false;
};

}  // namespace tarqdet
