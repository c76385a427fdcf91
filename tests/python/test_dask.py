"""orvida.dask.eval: a formula over the blocks of a Dask array, in worker processes."""

import os

import dask
import dask.array as da
import numpy as np
import pytest

import orvida
import orvida.dask

distributed = pytest.importorskip("distributed")


@pytest.fixture(scope="module")
def client():
    # Two worker processes on loopback, as a cluster would have them on other machines.
    with distributed.LocalCluster(
        n_workers=2,
        threads_per_worker=2,
        processes=True,
        host="127.0.0.1",
        dashboard_address=":0",
    ) as cluster, distributed.Client(cluster) as client:
        yield client


def test_blocks_in_worker_processes_give_the_single_process_values(client):
    f = orvida.Formula("a*sin x^2 - |x| + 1/(x-b)", a=2.5, b=0.5)
    x = np.linspace(-20, 20, 200_001)  # x = 0.5 is among them: undefined
    darr = da.from_array(x, chunks=25_000)
    assert darr.npartitions == 9
    y = orvida.dask.eval(f, darr)
    assert y.dtype == np.float64 and y.chunks == darr.chunks
    got = y.compute()
    want = f.eval(x)
    assert np.isnan(want).sum() == 1
    assert got.tobytes() == want.tobytes()

    # The blocks ran in the workers, each of which built the formula once for all of its
    # blocks.
    pids = client.run(os.getpid)
    assert os.getpid() not in pids.values()
    built = client.run(lambda: orvida.dask._prepared.cache_info())
    assert sum(info.hits + info.misses for info in built.values()) == darr.npartitions
    assert all(info.misses <= 1 for info in built.values())


def test_a_two_dimensional_array_keeps_shape_and_chunks():
    f = orvida.Formula("x^2 - 1")
    x = np.arange(60.0).reshape(6, 10)
    darr = da.from_array(x, chunks=(4, 3))
    with dask.config.set(scheduler="threads"):
        y = orvida.dask.eval(f, darr, threads=None)
        assert y.chunks == darr.chunks
        np.testing.assert_array_equal(y.compute(), x**2 - 1)


@pytest.mark.parametrize(
    "f, x, error",
    [
        ("x^2", da.zeros(3), TypeError),
        (orvida.Formula("x"), np.zeros(3), TypeError),
        (orvida.Formula("x"), da.from_array(np.array(["1", "2"])), TypeError),
        (orvida.Formula("x"), da.zeros(3), ValueError),
    ],
    ids=["text", "numpy", "strings", "threads"],
)
def test_what_it_refuses(f, x, error):
    with pytest.raises(error):
        orvida.dask.eval(f, x, threads=0 if error is ValueError else 1)
