// A real tinyproxy on 127.0.0.1, started for one test with its own configuration in a
// private directory and stopped with the object.
#pragma once

#include "child_process.h"
#include "temp_dir.h"

#include <memory>
#include <string>

class TinyproxyProcess {
public:
    TinyproxyProcess();
    ~TinyproxyProcess();

    int port() const { return port_; }
    // tinyproxy's log so far (it names every request it forwards).
    std::string log() const;

private:
    TempDir dir_;
    int port_ = 0;
    std::unique_ptr<ChildProcess> process_;
};
