/*
 * Checks how a caught standard exception becomes a result code and a message in the caller's
 * OutData. The fixture starts each test with a flag and a text already in place, so a report must
 * add its own flag without clearing the other and replace the old text completely. One helper
 * compares code, flags and message together; the last test passes null for the output and looks at
 * the code alone.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "wend/WendExceptionReport.h"

namespace {

class SilentException : public std::exception {
public:
    const char* what() const noexcept override { return ""; }
};

class ExceptionReport : public ::testing::Test {
protected:
    InData in{};
    OutData out{};

    void SetUp() override {
        out.outFlags = 0x8000u;  // flags already set stay set
        // Longer than "Out of memory." (18 characters against 14), so a report that did not end
        // its own text would leave a tail of this one.
        std::strcpy(out.returnMessage, "an earlier message");
    }

    void expectReport(const std::exception& e, int32_t code, const std::string& message) {
        EXPECT_EQ(Wend_TranslateAndReportException(e, &in, &out), code);
        EXPECT_EQ(out.outFlags, 0x8000u | OutFlagDisplayErrorMessage);
        EXPECT_EQ(std::string(out.returnMessage), message);
    }
};

TEST_F(ExceptionReport, OutOfMemoryIsErrOutOfMemory) {
    expectReport(std::bad_alloc(), ErrOutOfMemory, "Out of memory.");
}

TEST_F(ExceptionReport, BadArrayLengthCountsAsOutOfMemory) {
    expectReport(std::bad_array_new_length(), ErrOutOfMemory, "Out of memory.");
}

TEST_F(ExceptionReport, OtherExceptionsAreErrInternalStructDamagedWithTheirText) {
    expectReport(std::runtime_error("drawing failed"), ErrInternalStructDamaged, "drawing failed");
    // Format directives must come through as plain text; used as a format string, this message
    // would make %s and %n reach for arguments that do not exist.
    expectReport(std::logic_error("%s%n"), ErrInternalStructDamaged, "%s%n");
}

TEST_F(ExceptionReport, ExceptionWithoutTextReportsUnknownException) {
    expectReport(SilentException(), ErrInternalStructDamaged, "Unknown exception");
}

TEST_F(ExceptionReport, LongTextIsCutToTheMessageBuffer) {
    expectReport(std::runtime_error(std::string(300, 'x')), ErrInternalStructDamaged,
                 std::string(255, 'x'));
    expectReport(std::runtime_error(std::string(255, 'y')), ErrInternalStructDamaged,
                 std::string(255, 'y'));
}

// A two-byte character that would straddle the last byte is left out whole.
TEST_F(ExceptionReport, CutNeverSplitsAUtf8Sequence) {
    // The pair would take bytes 255 and 256 where 255 fit, so the cut falls back to 254; after 253
    // characters the pair ends exactly at 255.
    const std::string text = std::string(254, 'x') + "\xC3\xA9" + "tail";
    expectReport(std::runtime_error(text), ErrInternalStructDamaged, std::string(254, 'x'));
    const std::string fits = std::string(253, 'x') + "\xC3\xA9" + "tail";
    expectReport(std::runtime_error(fits), ErrInternalStructDamaged,
                 std::string(253, 'x') + "\xC3\xA9");
}

TEST_F(ExceptionReport, WithoutOutDataOnlyTheCodeComesBack) {
    EXPECT_EQ(Wend_TranslateAndReportException(std::bad_alloc(), &in, nullptr), ErrOutOfMemory);
    EXPECT_EQ(Wend_TranslateAndReportException(std::runtime_error("x"), nullptr, nullptr),
              ErrInternalStructDamaged);
}

}  // namespace
