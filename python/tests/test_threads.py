"""Passes release the interpreter's lock: other Python threads run while one keys, and passes on
several threads at once each give the result they give alone."""

import threading
import time

import numpy as np

import tarnwick
from conftest import plate


def test_other_threads_run_while_a_pass_does():
    # 8 million 8-bit pixels: converted in, keyed and converted out, a pass of a good part of a
    # second, all of it without the interpreter's lock.
    image = np.zeros((2048, 4096, 3), np.uint8)
    image[..., 2] = 255
    tarnwick.key(image[:8], key=(0, 0, 255), threshold=10)  # the module loaded and warm
    done = threading.Event()
    ready = threading.Event()
    longest = [0.0]

    def spin():
        last = time.perf_counter()
        ready.set()
        while not done.is_set():
            now = time.perf_counter()
            longest[0] = max(longest[0], now - last)
            last = now

    spinner = threading.Thread(target=spin)
    spinner.start()
    ready.wait()
    started = time.perf_counter()
    tarnwick.key(image, key=(0, 0, 255), threshold=10)
    took = time.perf_counter() - started
    done.set()
    spinner.join()
    # Holding the lock through the pass would stop the spinner for all of it.
    assert longest[0] < took / 2, (longest[0], took)


def test_passes_on_many_threads_give_the_results_they_give_alone():
    cases = []
    for i in range(16):
        image = plate(h=64, w=96, dtype=[np.uint8, np.uint16, np.float32][i % 3], channels=3 + i % 2, seed=i)
        kind = ["key", "composite", "effect"][i % 3]
        if kind == "key":
            call = (lambda im=image, t=10 + i: tarnwick.key(im, key=(0, 0, 255), threshold=t))
        elif kind == "composite":
            bg = plate(h=64, w=96, dtype=np.uint16, channels=3, seed=100 + i)
            call = (lambda im=image, bg=bg, t=10 + i: tarnwick.composite(im, bg, key=(0, 0, 255), threshold=t))
        else:
            call = (lambda im=image, t=10 + i, f=i: tarnwick.effect(im, threshold={0: 2, 20: t}, frame=f))
        cases.append((call, call()))
    results = [None] * len(cases)

    def run(k):
        for _ in range(5):
            results[k] = cases[k][0]()
            np.testing.assert_array_equal(results[k], cases[k][1])

    threads = [threading.Thread(target=run, args=(k,)) for k in range(len(cases))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for k, (_, alone) in enumerate(cases):
        np.testing.assert_array_equal(results[k], alone)
