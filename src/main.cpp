#include "app/run.hpp"

int main(int argc, char** argv) { return zel::run(argc, argv); }
