/*
 * Checks the installer's decisions by calling them directly, without starting the installer. A
 * table of command lines drives parse_request, which turns an argument list into a mode, an inf
 * path and an id. The other tests cover the id length limit, the names that mark a package as ours
 * and the path of an inf's compiled companion.
 */
#include "installer/installer_rules.h"

#include <gtest/gtest.h>

#include <vector>

namespace mvinstaller {
namespace {

// One command line and the request it must give. argv includes the program name, so its size is
// the count passed on. In the failing modes inf and id stay empty, even where an inf was given.
struct ArgsCase {
    const char* name;
    std::vector<const wchar_t*> argv;
    Mode mode;
    std::wstring inf;
    std::wstring id;
};

class Arguments : public ::testing::TestWithParam<ArgsCase> {};

TEST_P(Arguments, Form) {
    const ArgsCase& c = GetParam();
    Request r = parse_request(static_cast<int>(c.argv.size()), c.argv.data());
    EXPECT_EQ(c.mode, r.mode);
    EXPECT_EQ(c.inf, r.inf);
    EXPECT_EQ(c.id, r.id);
}

// Counting the program name, three or four entries are accepted; two or five are BadArguments
// whatever the form. "/i" takes its id from the fourth entry, "/u" from the third, ignoring a
// fourth.
INSTANTIATE_TEST_SUITE_P(
    Cases, Arguments,
    ::testing::Values(
        ArgsCase{"no_arguments", {L"MvInstaller"}, Mode::BadArguments, L"", L""},
        ArgsCase{"one_argument", {L"MvInstaller", L"/u"}, Mode::BadArguments, L"", L""},
        ArgsCase{
            "four_arguments", {L"MvInstaller", L"/i", L"a.inf", L"ID", L"x"}, Mode::BadArguments, L"", L""},
        ArgsCase{"install",
                 {L"MvInstaller", L"/i", L"a.inf", L"USB\\VID_1"},
                 Mode::Install,
                 L"a.inf",
                 L"USB\\VID_1"},
        ArgsCase{"install_without_id", {L"MvInstaller", L"/i", L"a.inf"}, Mode::MissingId, L"", L""},
        ArgsCase{"install_empty_id", {L"MvInstaller", L"/i", L"a.inf", L""}, Mode::MissingId, L"", L""},
        ArgsCase{"uninstall", {L"MvInstaller", L"/u", L"USB\\VID_1"}, Mode::Uninstall, L"", L"USB\\VID_1"},
        ArgsCase{"uninstall_extra", {L"MvInstaller", L"/u", L"ID", L"x"}, Mode::Uninstall, L"", L"ID"},
        ArgsCase{"uninstall_empty_id", {L"MvInstaller", L"/u", L""}, Mode::MissingId, L"", L""},
        // The form is found anywhere in the first argument; "/i" wins over "/u".
        ArgsCase{"form_inside", {L"MvInstaller", L"-/i-", L"a.inf", L"ID"}, Mode::Install, L"a.inf", L"ID"},
        ArgsCase{"both_forms", {L"MvInstaller", L"/u/i", L"a.inf", L"ID"}, Mode::Install, L"a.inf", L"ID"},
        ArgsCase{"upper_case_form", {L"MvInstaller", L"/I", L"a.inf", L"ID"}, Mode::Unknown, L"", L""},
        ArgsCase{"unknown_form", {L"MvInstaller", L"/x", L"ID"}, Mode::Unknown, L"", L""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IdBuffer, HoldsTwoHundredFiftyNineCharacters) {
    // 259 characters and the closing null make 260.
    EXPECT_TRUE(id_fits(std::wstring(259, L'A')));
    EXPECT_FALSE(id_fits(std::wstring(260, L'A')));
    EXPECT_FALSE(id_fits(std::wstring(1000, L'A')));
}

TEST(Packages, OursByOemNameAndCatalogInAnyCase) {
    EXPECT_TRUE(is_oem_inf_name(L"oem12.inf"));
    EXPECT_TRUE(is_oem_inf_name(L"OEM3.INF"));
    // The prefix alone decides, so "Oem" passes, while "xoem1.inf" shows it must stand at the
    // start.
    EXPECT_TRUE(is_oem_inf_name(L"Oem"));
    EXPECT_FALSE(is_oem_inf_name(L"oe"));
    EXPECT_FALSE(is_oem_inf_name(L"hlvdummy.inf"));
    EXPECT_FALSE(is_oem_inf_name(L"xoem1.inf"));

    EXPECT_TRUE(is_our_catalog(L"hlvdummy64.cat"));
    EXPECT_TRUE(is_our_catalog(L"HLVDUMMY64.CAT"));
    EXPECT_TRUE(is_our_catalog(L"VoRuRuZu32.rez"));
    // Catalogs are compared as whole names apart from case, so one trailing blank is enough to
    // refuse.
    EXPECT_FALSE(is_our_catalog(L"hlvdummy64.cat "));
    EXPECT_FALSE(is_our_catalog(L"hlvdummy32.cat"));
    EXPECT_FALSE(is_our_catalog(L"hvusbcspb.cat"));
    EXPECT_FALSE(is_our_catalog(L""));
}

TEST(Packages, CompiledCompanionPath) {
    EXPECT_EQ(L"C:\\Windows\\INF\\oem3.PNF", pnf_path(L"C:\\Windows\\INF\\oem3.inf"));
    // Without an extension ".PNF" is appended; the dot in the folder name "Win.d" must not be
    // taken for one.
    EXPECT_EQ(L"C:\\Win.d\\INF\\oem3.PNF", pnf_path(L"C:\\Win.d\\INF\\oem3"));
}

} // namespace
} // namespace mvinstaller
