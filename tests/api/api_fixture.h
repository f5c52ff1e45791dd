#pragma once
// A running fake platform with one accepted token and one store, and Clients
// pointed at it over loopback.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "api/client.h"
#include "fake_platform/fake_platform.h"

namespace quorva::api::test {

using namespace std::chrono_literals;

inline const std::string kToken = "tok_3f9a1c";

class ApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform.acceptToken(kToken);
    store = platform.addStore({.name = "Demo Store"});
    platform.start();
  }

  Client client(const std::string& token = kToken, std::chrono::milliseconds timeout = 10s) const {
    return Client(platform.url(), token, timeout);
  }

  // The one request the platform saw, for tests that make exactly one.
  fake::RecordedRequest onlyRequest() const {
    auto all = platform.requests();
    EXPECT_EQ(all.size(), 1u);
    return all.empty() ? fake::RecordedRequest{} : all.front();
  }

  fake::FakePlatform platform;
  fake::Store store;
};

}  // namespace quorva::api::test
