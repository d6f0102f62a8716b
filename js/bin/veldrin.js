#!/usr/bin/env node
// SPDX-License-Identifier: GPL-2.0-or-later
// veldrin [OPTION]... [--] MAP...: the command line of the package (src/cli.js), as npx veldrin runs it.
import { main } from "../src/cli.js";

process.exitCode = await main(process.argv.slice(2));
