// The one-line message of the library's error, for every kind of fault, and its cut around the
// path that hosts use to put words of their own after it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "error.h"

using netdtect::Error;
using netdtect::ErrorKind;
using netdtect::ErrorParts;
using netdtect::ReasonJoin;

namespace {

TEST(ErrorMessage, EachKindHasItsForm) {
    struct Case {
        ErrorParts parts;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{.kind = ErrorKind::Unreadable,
          .path = "/tmp/m.json",
          .reason = "it is a directory",
          .file_sort = "machine file"},
         "cannot read machine file /tmp/m.json: it is a directory"},
        // The kernel's tables have no sort named: the path says what they are.
        {{.kind = ErrorKind::Unreadable,
          .path = "/proc/dma",
          .reason = "No such file or directory"},
         "cannot read /proc/dma: No such file or directory"},
        {{.kind = ErrorKind::Content, .path = "bad.json", .reason = "/adapters: expected an array"},
         "bad.json: /adapters: expected an array"},
        {{.kind = ErrorKind::Content, .path = "x.rec", .reason = "unknown call `jump`", .line = 7},
         "x.rec:7: unknown call `jump`"},
        {{.kind = ErrorKind::Content,
          .path = "/proc/ioports",
          .reason = "lists no I/O port ranges",
          .join = ReasonJoin::Statement},
         "/proc/ioports lists no I/O port ranges"},
        {{.kind = ErrorKind::Device,
          .path = "/dev/port",
          .reason = "Permission denied (run as root)"},
         "cannot open /dev/port: Permission denied (run as root)"},
        {{.kind = ErrorKind::Other, .reason = "no recording named"}, "no recording named"},
        {{.kind = ErrorKind::Other,
          .path = "r.rec",
          .reason = "std::bad_alloc",
          .file_sort = "recording"},
         "cannot load recording r.rec: std::bad_alloc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(netdtect::message(c.parts), c.message);
        // The cut gives the same text back, the path where it stands.
        const netdtect::MessageAroundPath around = netdtect::split_message(c.parts);
        EXPECT_EQ(around.lead + c.parts.path + around.tail, c.message);
        EXPECT_EQ(c.message.find(c.parts.path), around.lead.size());
        // The error thrown carries the same line and its parts.
        const Error error(c.parts);
        EXPECT_EQ(std::string(error.what()), c.message);
        EXPECT_EQ(error.kind(), c.parts.kind);
        EXPECT_EQ(error.path(), c.parts.path);
        EXPECT_EQ(error.reason(), c.parts.reason);
    }
}

}  // namespace
