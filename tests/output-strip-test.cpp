// The program's output as the view's strip keeps it.
#include <gtest/gtest.h>

#include "views/output-strip.h"

using sim::views::OutputStrip;

TEST(OutputStrip, KeepsLinesAndTheLineBeingWritten) {
    OutputStrip strip;
    strip.feed("first\nsecond\n\r\nInsert the robot address: ");
    EXPECT_EQ(strip.lastLines(3), (std::vector<std::string>{"second", "", "Insert the robot address: "}));
    EXPECT_EQ(strip.cursorColumn(), 26u);
    strip.feed("12\b \b3");  // a typed 2 erased by the echo of a backspace
    EXPECT_EQ(strip.lastLines(1), (std::vector<std::string>{"Insert the robot address: 13"}));
    EXPECT_EQ(strip.cursorColumn(), 28u);
}

TEST(OutputStrip, CarriageReturnOverwritesAndTabsAlign) {
    OutputStrip strip;
    strip.feed("progress 10%\rprogress 99%\n");
    strip.feed("a\tb");
    EXPECT_EQ(strip.lastLines(2), (std::vector<std::string>{"progress 99%", "a       b"}));
}

TEST(OutputStrip, EscapeSequencesAndControlCharactersAreDropped) {
    OutputStrip strip;
    strip.feed("\x1b[31mred\x1b[0m \x1b]0;title\a\x1b[2J\x1b[10;1Hok\x07\x01\x7f");
    EXPECT_EQ(strip.lastLines(1), (std::vector<std::string>{"red ok"}));
    EXPECT_EQ(strip.cursorColumn(), 6u);
}

TEST(OutputStrip, Utf8CharactersTakeOneColumnEvenWhenSplitAcrossWrites) {
    OutputStrip strip;
    const std::string text = "Gr\xc3\xbc\xc3\x9f \xe2\x86\x92";  // "Grüß →"
    strip.feed(text.substr(0, 3));
    strip.feed(text.substr(3));
    EXPECT_EQ(strip.lastLines(1)[0], text);
    EXPECT_EQ(strip.cursorColumn(), 6u);
    strip.feed("\xe2\x86");  // a broken character followed by text is dropped
    strip.feed("x\xff");
    EXPECT_EQ(strip.lastLines(1)[0], text + "x");
}

TEST(OutputStrip, KeepsABoundedNumberOfLines) {
    OutputStrip strip(3);
    for (int i = 0; i < 10; ++i) strip.feed("line " + std::to_string(i) + "\n");
    EXPECT_EQ(strip.allLines(), (std::vector<std::string>{"line 7", "line 8", "line 9"}));
    EXPECT_EQ(strip.lastLines(10).size(), 4u);  // the kept lines and the empty line being written
}
