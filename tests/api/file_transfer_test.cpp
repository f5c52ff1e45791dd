// Theme file listing, upload, download and delete against the fake platform.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "api_fixture.h"

namespace quorva::api::test {
namespace {

namespace fs = std::filesystem;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Fixture that gives each test its own scratch directory under the system temp directory. The name
// joins the process id and the test name, so tests never share files, even in concurrent runs.
// Only "sections" is created up front; write() makes any other parent directory it needs.
class FileTest : public ApiTest {
 protected:
  void SetUp() override {
    ApiTest::SetUp();
    dir = fs::temp_directory_path() / ("quorva-api-files-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir / "sections");
  }
  // Removes the whole tree, including any FIFO or sparse file a test made, so nothing is left for
  // a later run that gets the same process id.
  void TearDown() override { fs::remove_all(dir); }

  // Creates the missing parent directories first, so a path such as "assets/empty.css" works
  // although only "sections" exists. The file is opened in binary mode, so CR LF and NUL bytes
  // reach the disk unchanged. The temporary stream closes at the end of its statement, so the file
  // is complete before the path is returned.
  fs::path write(const std::string& relative, const std::string& content) {
    fs::path p = dir / relative;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }

  // The collection path that uploads and the listing use; download and delete append the file's
  // own path to it.
  std::string filesPath() const { return "/api/developer/stores/" + store.id + "/files"; }

  fs::path dir;
};

TEST_F(FileTest, UploadSendsThePathFieldAndTheFilePart) {
  // The explicit length of 22 keeps the embedded NUL and the "binary" after it, which a plain C
  // string would cut off. Together with the two high bytes, this checks that the multipart file
  // part carries CR LF, NUL and non-UTF-8 bytes unchanged.
  std::string content = std::string("{% comment %}\r\n\0binary", 22) + "\xff\xfe";
  fs::path local = write("sections/header.liquid", content);
  ASSERT_TRUE(client().UploadFile(store.id, "sections/header.liquid", local).has_value());

  auto r = onlyRequest();
  EXPECT_EQ(r.method, "PUT");
  EXPECT_EQ(r.path, filesPath());
  EXPECT_THAT(r.header("Content-Type"), StartsWith("multipart/form-data; boundary="));
  EXPECT_EQ(r.header("Authorization"), "Bearer " + kToken);
  // Exactly two parts, in order: a plain "path" field without a filename, then the file part. The
  // file part's filename is only the last component of the path, "header.liquid", while the full
  // relative path travels in the field.
  ASSERT_EQ(r.parts.size(), 2u);
  EXPECT_EQ(r.parts[0].name, "path");
  EXPECT_EQ(r.parts[0].filename, "");
  EXPECT_EQ(r.parts[0].content, "sections/header.liquid");
  EXPECT_EQ(r.parts[1].name, "file");
  EXPECT_EQ(r.parts[1].filename, "header.liquid");
  EXPECT_EQ(r.parts[1].contentType, "application/octet-stream");
  EXPECT_EQ(r.parts[1].content, content);
  EXPECT_EQ(platform.file(store.id, "sections/header.liquid"), content);
}

TEST_F(FileTest, EmptyFileUploadsAsAnEmptyPart) {
  // A zero-byte file must still produce a "file" part that is present but empty, and the platform
  // then stores an empty file rather than none.
  fs::path local = write("assets/empty.css", "");
  ASSERT_TRUE(client().UploadFile(store.id, "assets/empty.css", local).has_value());
  auto r = onlyRequest();
  ASSERT_NE(r.part("file"), nullptr);
  EXPECT_EQ(r.part("file")->content, "");
  EXPECT_EQ(platform.file(store.id, "assets/empty.css"), "");
}

TEST_F(FileTest, MissingLocalFileFailsBeforeSendingAnything) {
  fs::path local = dir / "nope.liquid";
  auto got = client().UploadFile(store.id, "nope.liquid", local);
  ASSERT_FALSE(got.has_value());
  // The error quotes the local path as given, and the request log stays empty, so the missing file
  // is caught before anything is sent.
  EXPECT_EQ(got.error().message, "open " + local.string() + ": no such file or directory");
  EXPECT_THAT(platform.requests(), IsEmpty());
}

// push read a whole file and built its body in memory, whatever its size;
// a FIFO with a theme extension hung the upload.
TEST_F(FileTest, OnlyRegularFilesWithinTheUploadLimitAreSent) {
  fs::path large = write("assets/large.css", "");
  // Growing the file to one byte past the limit leaves it sparse, so it takes almost no disk
  // space. The limit appears in the message formatted as "256.0 MB".
  fs::resize_file(large, kMaxUploadBytes + 1);  // sparse
  auto tooLarge = client().UploadFile(store.id, "assets/large.css", large);
  ASSERT_FALSE(tooLarge.has_value());
  EXPECT_EQ(tooLarge.error().message, large.string() + " is larger than the upload limit of 256.0 MB");

  fs::path fifo = dir / "assets/pipe.css";
  // A named pipe with no writer would block any reader. The test can finish only if the upload
  // turns the pipe away as not a regular file without reading from it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  auto special = client().UploadFile(store.id, "assets/pipe.css", fifo);
  ASSERT_FALSE(special.has_value());
  EXPECT_EQ(special.error().message, "read " + fifo.string() + ": not a regular file");
  EXPECT_THAT(platform.requests(), IsEmpty());
}

TEST_F(FileTest, FailuresCarryTheirStatusAndRawBody) {
  fs::path local = write("assets/big.png", "png");
  // The injected fault answers the upload with 413 and a plain-text body. Each operation formats
  // failures its own way: upload gives the status and raw body, download gives only the status,
  // and delete gives the status and the raw JSON body.
  platform.injectFault("PUT", filesPath(), {.status = 413, .body = "too big", .contentType = "text/plain"});
  auto upload = client().UploadFile(store.id, "assets/big.png", local);
  ASSERT_FALSE(upload.has_value());
  EXPECT_EQ(upload.error().message, "upload failed (413): too big");

  // No fault is set here: the fake answers 404 for a file it does not hold.
  auto download = client().DownloadFile(store.id, "assets/missing.css");
  ASSERT_FALSE(download.has_value());
  EXPECT_EQ(download.error().message, "download failed: 404");

  auto removal = client().DeleteFile(store.id, "assets/missing.css");
  ASSERT_FALSE(removal.has_value());
  EXPECT_EQ(removal.error().message, R"(delete failed (404): {"error":"file not found"})");
}

TEST_F(FileTest, DownloadAndDeleteUseThePathWithItsSlashes) {
  // The explicit length of 10 keeps the two trailing NUL bytes.
  std::string bytes("\x89PNG\r\n\x1a\n\0\0", 10);
  // The path has a nested directory and a space, to check that both survive download and delete.
  platform.putFile(store.id, "assets/img/logo one.png", bytes);
  Client c = client();
  auto got = c.DownloadFile(store.id, "assets/img/logo one.png");
  ASSERT_TRUE(got.has_value()) << got.error().message;
  EXPECT_EQ(*got, bytes);
  ASSERT_TRUE(c.DeleteFile(store.id, "assets/img/logo one.png").has_value());
  // After the delete, the fake no longer holds the file, so the lookup returns nullopt.
  EXPECT_EQ(platform.file(store.id, "assets/img/logo one.png"), std::nullopt);

  auto all = platform.requests();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].method, "GET");
  // The directories stay separate path segments after the collection path, not one encoded
  // segment. IdentifiersStayOnePathSegment checks the encoded raw form.
  EXPECT_EQ(all[0].path, filesPath() + "/assets/img/logo one.png");
  EXPECT_EQ(all[1].method, "DELETE");
  EXPECT_EQ(all[1].path, filesPath() + "/assets/img/logo one.png");
}

TEST_F(FileTest, DownloadCutShortIsAnErrorButAnUploadNeedsNoAnswerBody) {
  platform.putFile(store.id, "assets/a.css", "body { color: red; }");
  // The fake answers 200 but cuts the body short. A download needs the whole body, so it fails
  // with a transport-style message that begins with the method and the quoted URL.
  platform.injectFault("GET", filesPath() + "/assets/a.css", {.status = 200, .body = "body { color: red; }",
                                                             .contentType = "text/css", .truncateBody = true});
  auto download = client().DownloadFile(store.id, "assets/a.css");
  ASSERT_FALSE(download.has_value());
  EXPECT_THAT(download.error().message, StartsWith("GET \""));

  fs::path local = write("assets/b.css", "b");
  // The same truncation on an upload still succeeds, because the upload's success does not depend
  // on reading the answer body.
  platform.injectFault("PUT", filesPath(), {.status = 200, .body = R"({"message":"File uploaded"})", .truncateBody = true});
  EXPECT_TRUE(client().UploadFile(store.id, "assets/b.css", local).has_value());
}

TEST_F(FileTest, ListFilesDecodesPathsAndSizes) {
  Client c = client();
  // A store with no files lists as an empty vector, not as an error.
  auto empty = c.ListFiles(store.id);
  ASSERT_TRUE(empty.has_value()) << empty.error().message;
  EXPECT_TRUE(empty->Files.empty());

  platform.putFile(store.id, "layout/theme.liquid", "<html></html>");
  platform.putFile(store.id, "assets/a.css", "");
  auto got = c.ListFiles(store.id);
  ASSERT_TRUE(got.has_value()) << got.error().message;
  ASSERT_EQ(got->Files.size(), 2u);
  // The listing is expected in path order, so "assets/a.css" comes first although it was stored
  // second.
  EXPECT_EQ(got->Files[0].Path, "assets/a.css");
  EXPECT_EQ(got->Files[0].Size, 0);
  EXPECT_EQ(got->Files[1].Path, "layout/theme.liquid");
  // 13 is the byte length of "<html></html>".
  EXPECT_EQ(got->Files[1].Size, 13);
  EXPECT_FALSE(got->Files[1].Key.empty());

  // An answer without a "files" member decodes to an empty list instead of failing.
  platform.injectFault("GET", filesPath(), {.status = 200, .body = "{}"});
  auto noMember = c.ListFiles(store.id);
  ASSERT_TRUE(noMember.has_value());
  EXPECT_TRUE(noMember->Files.empty());
}

TEST_F(FileTest, TransportFailuresComeWithoutTheRequestPrefix) {
  fs::path local = write("a.css", "x");
  // With the fake stopped, every call fails at the connection, before any HTTP status exists.
  platform.stop();
  Client c = client();
  auto upload = c.UploadFile(store.id, "a.css", local);
  auto download = c.DownloadFile(store.id, "a.css");
  auto removal = c.DeleteFile(store.id, "a.css");
  ASSERT_FALSE(upload.has_value());
  ASSERT_FALSE(download.has_value());
  ASSERT_FALSE(removal.has_value());
  // None of the three messages carries the generic "request failed" prefix; each begins with its
  // method and the quoted URL instead.
  for (const auto* got : {&upload.error(), &download.error(), &removal.error()}) {
    EXPECT_THAT(got->message, ::testing::Not(StartsWith("request failed")));
  }
  // The quoted URL is the fake's base URL followed by the request path.
  EXPECT_THAT(upload.error().message, StartsWith("PUT \"" + platform.url() + filesPath() + "\": "));
  EXPECT_THAT(download.error().message, StartsWith("GET \""));
  EXPECT_THAT(removal.error().message, StartsWith("DELETE \""));
}

}  // namespace
}  // namespace quorva::api::test
