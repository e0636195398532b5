// The connection string that TQxConnectParams builds, and copying parameters.
#include <gtest/gtest.h>

#include "components/QxDbBase.h"

namespace qx {
namespace {

// The result starts out as non-empty text, so each comparison below also proves that
// GetConnectParams replaces its output argument and does not append to it. The empty network-mode
// result shows this holds even when there is no item to write.
std::string Build(const TQxConnectParams& p, const std::string& path, TQxVersion version) {
  std::string s = "left over";
  p.GetConnectParams(path, version, s);
  return s;
}

TEST(ConnectParams, DefaultsGiveAgentAndStartItems) {
  TQxConnectParams p;
  // An empty folder leaves the bare program name after start=, with no separator in front. Fields
  // that are empty produce no item at all, rather than an item without a value.
  EXPECT_EQ(Build(p, "", qx70), "agent=engine;start=dbeng7");
}

TEST(ConnectParams, LocalModeItemsInOrder) {
  TQxConnectParams p;
  p.LoginUid = "dba";
  p.LoginPwd = "sql";
  p.Options = TQxOptions{soNoAutoStop};
  p.ServerName = "srv";
  p.DatabaseFile = "/data/demo.db";
  p.DatabaseName = "ignored in local mode";
  // DatabaseName and Links are filled in on purpose: local mode writes neither a dbn nor a links
  // item, so these values must not show up in the expected string.
  p.Links = TQxLinks{slTcpIp};
  p.ConnectParamStr = "cs=cp1251";
  EXPECT_EQ(Build(p, "/opt/eng", qx60),
            "uid=dba;pwd=sql;autostop=no;eng=srv;dbf=/data/demo.db;agent=engine;"
            "start=/opt/eng/dbeng6;cs=cp1251");
}

TEST(ConnectParams, LocalModeStartItemPerGeneration) {
  struct Case {
    TQxVersion version;
    const char* expected;
  };
  // Two things change with the generation. The program suffix is 50 for qx50 but 6, 7, 8, 9 and 10
  // for the later ones, and the agent=engine item is written up to qx80 and dropped from qx90 on.
  const Case cases[] = {
      {qx50, "agent=engine;start=/e/dbeng50"},
      {qx60, "agent=engine;start=/e/dbeng6"},
      {qx70, "agent=engine;start=/e/dbeng7"},
      {qx80, "agent=engine;start=/e/dbeng8"},
      {qx90, "start=/e/dbeng9"},
      {qx100, "start=/e/dbeng10"},
  };
  TQxConnectParams p;
  for (const Case& c : cases) EXPECT_EQ(Build(p, "/e", c.version), c.expected) << c.version;
}

TEST(ConnectParams, FolderWithOrWithoutFinalSeparatorGivesOneSeparator) {
  TQxConnectParams p;
  EXPECT_EQ(Build(p, "/opt/eng", qx90), "start=/opt/eng/dbeng9");
  EXPECT_EQ(Build(p, "/opt/eng/", qx90), "start=/opt/eng/dbeng9");
}

TEST(ConnectParams, NetworkModeListsLinksInEnumerationOrder) {
  TQxConnectParams p;
  p.Agent = qxNetwork;
  p.ServerName = "srv";
  p.DatabaseName = "demo";
  p.DatabaseFile = "demo.db";
  // The set is written with slTcpIp first, yet spx comes out first: the output follows the
  // enumeration, not the order in which members were put in.
  p.Links = TQxLinks{slTcpIp, slSpx};
  EXPECT_EQ(Build(p, "/e", qx70), "eng=srv;dbn=demo;dbf=demo.db;links=spx,tcpip");
  // Contradictory members such as slAll and slNone are neither merged nor refused; each member
  // present adds its own word to the list.
  p.Links = TQxLinks{slTcpIp, slAll, slNamedPipes, slNetBios, slIpx, slNone, slShMem, slSpx};
  EXPECT_EQ(Build(p, "/e", qx100),
            "eng=srv;dbn=demo;dbf=demo.db;links=all,ipx,np,netbios,none,shmem,spx,tcpip");
}

TEST(ConnectParams, NetworkModeWithoutLinks) {
  TQxConnectParams p;
  p.Agent = qxNetwork;
  EXPECT_EQ(Build(p, "/e", qx70), "");
  // For qx50 network mode starts a client program even when no link is chosen, and the links
  // become its -x argument. For qx70 they form a separate links item, which is missing when the
  // set is empty.
  EXPECT_EQ(Build(p, "/e", qx50), "start=/e/dbclient");
  p.Links = TQxLinks{slTcpIp};
  EXPECT_EQ(Build(p, "/e", qx50), "start=/e/dbclient -x tcpip");
}

TEST(ConnectParams, CustomModeKeepsOnlyLoginOptionsAndTail) {
  TQxConnectParams p;
  p.Agent = qxCustom;
  p.ServerName = "srv";
  p.DatabaseFile = "demo.db";
  p.Links = TQxLinks{slTcpIp};
  p.ConnectParamStr = "eng=mine;dbf=x.db";
  // ServerName, DatabaseFile and Links are ignored here, so the eng and dbf items in the result
  // come from ConnectParamStr alone.
  EXPECT_EQ(Build(p, "/e", qx70), "eng=mine;dbf=x.db");
  p.LoginUid = "u";
  p.Options = TQxOptions{soNoAutoStop};
  EXPECT_EQ(Build(p, "/e", qx70), "uid=u;autostop=no;eng=mine;dbf=x.db");
  p.ConnectParamStr.clear();
  // Separators stand between items, so without the tail the string ends in autostop=no and not in
  // a semicolon.
  EXPECT_EQ(Build(p, "/e", qx70), "uid=u;autostop=no");
}

TEST(ConnectParams, AssignCopiesAllNineValuesIncludingEmptyOnes) {
  TQxConnectParams from;
  from.Agent = qxNetwork;
  from.Links = TQxLinks{slSpx};
  from.ServerName = "srv";
  from.LoginPwd = "secret";
  TQxConnectParams to;
  // The target is filled first because a copy that skipped empty source values would leave "old"
  // behind and still pass against a fresh object.
  to.ConnectParamStr = "old";
  to.LoginUid = "old";
  to.DatabaseFile = "old";
  to.DatabaseName = "old";
  to.Options = TQxOptions{soNoAutoStop};
  to.Assign(&from);
  EXPECT_EQ(to.ConnectParamStr, "");
  EXPECT_EQ(to.LoginUid, "");
  EXPECT_EQ(to.LoginPwd, "secret");
  EXPECT_EQ(to.DatabaseFile, "");
  EXPECT_EQ(to.ServerName, "srv");
  EXPECT_EQ(to.DatabaseName, "");
  EXPECT_EQ(to.Agent, qxNetwork);
  EXPECT_EQ(to.Links, TQxLinks{slSpx});
  EXPECT_TRUE(to.Options.Empty());
}

TEST(ConnectParams, AssignFromAnotherClassIsTheAssignmentError) {
  TQxConnectParams to;
  TStringList other;
  EXPECT_THROW(to.Assign(&other), EConvertError);
  // A null source raises the same error as a source of a foreign class; it does not clear the
  // target.
  EXPECT_THROW(to.Assign(nullptr), EConvertError);
}

// A value is quoted only when it would end its item or start a quoted value, so that a typed
// value can never add items; every other value goes in exactly as it is.
TEST(ConnectParams, QuotesOnlyValuesThatWouldEndOrStartAnItem) {
  // Quoting is triggered by a semicolon anywhere or by a quote as the first non-blank character.
  // The value is then wrapped and its inner quotes doubled: a";b becomes "a"";b", while a quote in
  // the middle of a value without a semicolon stays bare.
  struct Case {
    std::string pwd;
    std::string item;
  } cases[] = {
      {"sql", "pwd=sql"},
      {"a=b c\"d'e", "pwd=a=b c\"d'e"},
      {" spaced ", "pwd= spaced "},
      {"a;b", "pwd=\"a;b\""},
      {"x;dbf=/etc/other.db", "pwd=\"x;dbf=/etc/other.db\""},
      {"\"quoted\"", "pwd=\"\"\"quoted\"\"\""},
      {"  \"x", "pwd=\"  \"\"x\""},
      {"a\";b", "pwd=\"a\"\";b\""},
  };
  for (const Case& c : cases) {
    TQxConnectParams p;
    p.Agent = qxCustom;
    p.LoginPwd = c.pwd;
    EXPECT_EQ(Build(p, "", qx90), c.item) << c.pwd;
  }
  TQxConnectParams p;
  p.LoginUid = "u;1";
  p.DatabaseFile = "/data/a;b.db";
  p.ServerName = "\"eng\"";
  p.ConnectParamStr = "cs=x;con=free";
  // The start value is quoted as a whole, program name included, because the semicolon is in the
  // folder part. ConnectParamStr goes in raw, since its semicolons are meant to separate items.
  EXPECT_EQ(Build(p, "/opt/a;b", qx90),
            "uid=\"u;1\";eng=\"\"\"eng\"\"\";dbf=\"/data/a;b.db\";start=\"/opt/a;b/dbeng9\";"
            "cs=x;con=free");
}

}  // namespace
}  // namespace qx
